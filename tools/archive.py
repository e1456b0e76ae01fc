#!/usr/bin/env python3
"""Writes a .zip or .tar.gz of one folder that depends on the files alone.

    tools/archive.py [--flat] <archive.zip|archive.tar.gz> <folder> <epoch>

The folder is the archive's one top entry; with --flat, what it holds is at the archive's top
instead. Entries go in sorted order, each with the time
<epoch> (seconds since 1970, UTC), owner and group 0 without names, and mode 0755 (folders
and executables) or 0644; the gzip header holds no name and no time.
"""
import gzip
import os
import stat
import sys
import tarfile
import time
import zipfile

# ZIP's DOS times start in 1980.
ZIP_EARLIEST = 315532800


def entries(folder, flat):
    """The (archive name, path, is folder) of the folder (unless flat) and everything in it, sorted."""
    top = "" if flat else os.path.basename(os.path.normpath(folder)) + "/"
    found = [] if flat else [(top[:-1], folder, True)]
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        relative = os.path.relpath(root, folder)
        prefix = top if relative == "." else top + relative.replace(os.sep, "/") + "/"
        for name in dirs:
            found.append((prefix + name, os.path.join(root, name), True))
        for name in sorted(files):
            found.append((prefix + name, os.path.join(root, name), False))
    return sorted(found)


def mode_of(path, is_folder):
    """0755 for folders and executables, 0644 for the rest."""
    return 0o755 if is_folder or os.stat(path).st_mode & 0o111 else 0o644


def write_tar_gz(out, folder, epoch, flat):
    """Writes a gzip-compressed ustar archive."""
    with open(out, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, path, is_folder in entries(folder, flat):
            info = tarfile.TarInfo(name)
            info.mode = mode_of(path, is_folder)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if is_folder:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = os.path.getsize(path)
                with open(path, "rb") as data:
                    archive.addfile(info, data)


def write_zip(out, folder, epoch, flat):
    """Writes a deflated zip archive with Unix modes."""
    when = time.gmtime(max(epoch, ZIP_EARLIEST))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, path, is_folder in entries(folder, flat):
            info = zipfile.ZipInfo(name + "/" if is_folder else name, date_time=when)
            info.create_system = 3  # Unix, so that the mode below is read
            kind = stat.S_IFDIR if is_folder else stat.S_IFREG
            info.external_attr = (kind | mode_of(path, is_folder)) << 16
            if is_folder:
                info.external_attr |= 0x10  # the MS-DOS folder flag
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as data:
                    archive.writestr(info, data.read(), compresslevel=9)


def main():
    arguments = sys.argv[1:]
    flat = arguments[:1] == ["--flat"]
    if flat:
        arguments = arguments[1:]
    if len(arguments) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    out, folder, epoch = arguments[0], arguments[1], int(arguments[2])
    if out.endswith(".tar.gz"):
        write_tar_gz(out, folder, epoch, flat)
    elif out.endswith(".zip"):
        write_zip(out, folder, epoch, flat)
    else:
        sys.exit("archive.py: the archive's name must end in .zip or .tar.gz")


if __name__ == "__main__":
    main()
