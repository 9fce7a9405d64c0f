#!/usr/bin/env python3
"""What a user would write instead: a plain script with the standard zipfile
module that puts the FILE_ID.DIZ (else DESC.SDI) of every zip in the current
folder into a description file, one line per archive.

    zipfile_desc.py OUT     writes OUT; prints "archives=N found=F"
"""
import os
import sys
import zipfile

NAMES = ("file_id.diz", "desc.sdi")


def description(path):
    """The text of the archive's description member, or None."""
    try:
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            for name in NAMES:
                hits = [i for i in infos if not i.is_dir()
                        and i.filename.rsplit("/", 1)[-1].lower() == name]
                if not hits:
                    continue
                root = [i for i in hits if "/" not in i.filename]
                data = z.read((root or hits)[0])
                return data.decode("cp437")
    except (OSError, zipfile.BadZipFile, RuntimeError):
        pass
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: zipfile_desc.py OUT")
    archives = found = 0
    with open(sys.argv[1], "w", encoding="cp437", newline="\r\n") as out:
        for name in sorted(os.listdir(".")):
            if not name.lower().endswith(".zip"):
                continue
            archives += 1
            text = description(name)
            if text is None:
                continue
            found += 1
            out.write(name + " " + " ".join(text.split()) + "\n")
    print(f"archives={archives} found={found}")


if __name__ == "__main__":
    main()
