// File services: DOS wild cards, attributes, text-mode files, temporary names
// and directory listings, all mapped onto POSIX. Only src/platform touches the
// OS. One include for all of them; each part has a header of its own.
#pragma once

#include "platform/dos_attributes.h"
#include "platform/entries.h"
#include "platform/listings.h"
#include "platform/text_handles.h"
#include "platform/wildcards.h"
