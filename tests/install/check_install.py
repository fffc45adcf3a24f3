#!/usr/bin/env python3
"""A fresh install of a build tree into a staging directory, and the Debian package built from
it, checked file by file: each file at its place and nothing else, the desktop entry and the
AppStream metadata passing their validators, the manual page free of warnings and naming
every item of the program's menu, the copyright file machine-readable, the manual page and
the changelog compressed as Debian has them, the desktop entry's window class and icon
matching what the installed program's window really carries under X, the package's file
list and control fields, the network module found where it is installed (the control port
answers), and lintian finding no error and no warning in the package."""

import argparse
import configparser
import gzip
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

METAINFO_ID = "io.github.tolvane.Tolvane"
ICON_SIZES = (48, 128)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def end(proc, timeout):
    """Ends a process this check started: SIGTERM, then SIGKILL after timeout seconds."""
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def expected_files(source_dir):
    """Paths under the install prefix."""
    files = {
        "bin/tolvane",
        "lib/tolvane/plugins/tolvane-network.so",
        "share/applications/tolvane.desktop",
        "share/icons/hicolor/scalable/apps/tolvane.svg",
        f"share/metainfo/{METAINFO_ID}.metainfo.xml",
        "share/man/man1/tolvane.1.gz",
        "share/doc/tolvane/README.md",
        "share/doc/tolvane/copyright",
        "share/doc/tolvane/changelog.gz",
    }
    files |= {f"share/icons/hicolor/{s}x{s}/apps/tolvane.png" for s in ICON_SIZES}
    shots = os.path.join(source_dir, "docs", "screenshots")
    files |= {f"share/doc/tolvane/docs/screenshots/{n}" for n in os.listdir(shots) if n.endswith(".png")}
    return files


def files_under(root):
    found = set()
    for d, _, names in os.walk(root):
        for n in names:
            found.add(os.path.relpath(os.path.join(d, n), root))
    return found


def png_header(path):
    """(width, height, colour type) from a PNG's IHDR chunk."""
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", head[16:24])
    return width, height, head[25]


def clean_output(result):
    return (result.stdout + result.stderr).strip()


def check_desktop_entry(path):
    result = run(["desktop-file-validate", path])
    check(result.returncode == 0 and not clean_output(result),
          f"desktop-file-validate is not clean: rc {result.returncode}: {clean_output(result)}")
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    e = entry["Desktop Entry"]
    for key, value in (("Type", "Application"), ("Name", "Tolvane"), ("Exec", "tolvane"),
                       ("Icon", "tolvane"), ("Categories", "Network;HamRadio;")):
        check(e.get(key) == value, f"desktop entry {key}={e.get(key)!r}, expected {value!r}")
    check(bool(e.get("Comment")), "desktop entry has no Comment")
    return e.get("StartupWMClass")


def check_metainfo(path, stage_prefix, version):
    result = run(["appstreamcli", "validate", "--no-net", path])
    issues = [l for l in clean_output(result).splitlines() if re.match(r"^[EWI]:", l)]
    check(result.returncode == 0 and not issues,
          f"appstreamcli validate is not clean: rc {result.returncode}: {clean_output(result)}")
    root = ET.parse(path).getroot()
    check(root.findtext("id") == METAINFO_ID, f"metainfo id {root.findtext('id')!r}")
    launchables = [l.text for l in root.findall("launchable") if l.get("type") == "desktop-id"]
    check(launchables == ["tolvane.desktop"], f"metainfo launchables {launchables}")
    for l in launchables:
        check(os.path.isfile(os.path.join(stage_prefix, "share/applications", l)),
              f"the metainfo launches {l}, which is not installed")
    binaries = [b.text for b in root.iter("binary")]
    check(binaries == ["tolvane"], f"metainfo provides binaries {binaries}")
    releases = [r.get("version") for r in root.iter("release")]
    check(releases[:1] == [version], f"the metainfo's newest release is {releases[:1]}, the project's version {version}")


def gunzip_checked(path, what):
    """The text of a file compressed as Debian wants it (gzip -9n: the best compression, and
    neither the file's name nor a time stamp, so that the bytes do not depend on the build),
    or None when it is not."""
    if not check(os.path.isfile(path), f"{what} is missing: {path}"):
        return None
    data = open(path, "rb").read()
    if not check(data[:3] == b"\x1f\x8b\x08", f"{what} is not gzip-compressed"):
        return None
    flags, mtime, xfl = data[3], struct.unpack("<I", data[4:8])[0], data[8]
    check(flags == 0 and mtime == 0, f"{what} carries a name or a time stamp (flags {flags:#x}, mtime {mtime}): "
                                     "not compressed with gzip -n")
    check(xfl == 2, f"{what} is not compressed with gzip -9 (XFL {xfl})")
    return gzip.decompress(data).decode("utf-8")


def menu_items(source_dir):
    """The items of the program's right-click menu, from the code that makes it."""
    code = open(os.path.join(source_dir, "src/core/app/MainWindow.cpp"), encoding="utf-8").read()
    return re.findall(r'PopupMenu1->addAction\(QStringLiteral\("([^"]+)"\)', code)


def check_manual(path, version, source_dir, tmp):
    text = gunzip_checked(path, "the manual page")
    if text is None:
        return
    plain = os.path.join(tmp, "tolvane.1")
    with open(plain, "w", encoding="utf-8") as f:
        f.write(text)
    result = run(["groff", "-man", "-ww", "-z", plain])
    check(result.returncode == 0 and not clean_output(result), f"groff warns on the manual: {clean_output(result)}")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    result = run(["man", "--warnings", "-l", path], env=env)
    check(result.returncode == 0 and not result.stderr.strip(), f"man warns on the manual: {result.stderr.strip()}")
    th = re.search(r"^\.TH\s+TOLVANE\s+1\b.*$", text, re.M)
    check(th is not None and f"Tolvane {version}" in th.group(0),
          f"the manual's title line does not carry version {version}: {th.group(0) if th else None}")
    sections = re.findall(r'^\.SH\s+"?([^"\n]+)"?', text, re.M)
    for s in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FOLLOWING THE RADIO", "SECURITY", "FILES",
              "PERMISSIONS", "SEE ALSO"):
        check(s in sections, f"the manual has no {s} section (has {sections})")
    rendered = result.stdout
    for word in ("--help", "--version", "--settings", "-platform", "-display", "dialout", "lp",
                 "tolvane.ini", "XDG_CONFIG_HOME", "rigctld(1)", "RadioInfo", "Learn", "Adapter"):
        check(word in rendered, f"the rendered manual does not mention {word}")
    # Rendered so wide that no paragraph breaks, and so no word is hyphenated.
    wide = run(["man", "-l", path], env=dict(env, MANWIDTH="1000")).stdout
    security = re.search(r"^SECURITY\n(.*?)\n(?=\S)", wide, re.M | re.S)
    security = " ".join(security.group(1).split()) if security else ""
    for words in ("authentication", "127.0.0.1", "control port", "datagram"):
        check(words in security, f"the manual's SECURITY section does not say {words!r}: {security!r}")
    items = menu_items(source_dir)
    check(len(items) >= 6, f"the menu's items were not found in the code: {items}")
    for item in items:
        check(re.search(rf"^ {{7}}{re.escape(item)}\b", wide, re.M) is not None,
              f"the manual's menu list lacks the program's menu item {item!r}")


def dep5_paragraphs(text):
    """The paragraphs of a Debian control-style file: {field: value}, continuation lines joined
    with newlines, a lone "." standing for an empty line. None when a line fits no field."""
    paragraphs, fields, name = [], {}, None
    for line in text.split("\n") + [""]:
        if not line.strip():
            if fields:
                paragraphs.append(fields)
            fields, name = {}, None
        elif line[0] in " \t":
            if name is None:
                return None
            fields[name] += "\n" + ("" if line.strip() == "." else line.strip())
        else:
            m = re.match(r"^([!-9;-~][!-9;-~]*):\s*(.*)$", line)
            if m is None or m.group(1) in fields:
                return None
            name = m.group(1)
            fields[name] = m.group(2).strip()
    return paragraphs


def check_copyright(path, source_dir):
    """Debian's machine-readable copyright format 1.0: a header naming the format, then Files
    paragraphs, the first for every file, each with its copyright and a licence whose text
    is given, in the paragraph or in a stand-alone one."""
    if not check(os.path.isfile(path), f"the copyright file is missing: {path}"):
        return
    text = open(path, encoding="utf-8").read()
    check(text == open(os.path.join(source_dir, "data/copyright"), encoding="utf-8").read(),
          "the installed copyright file differs from data/copyright")
    paragraphs = dep5_paragraphs(text)
    if not check(bool(paragraphs), f"the copyright file does not read as DEP-5 paragraphs: {text[:300]!r}"):
        return
    header, rest = paragraphs[0], paragraphs[1:]
    check(header.get("Format") == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
          f"the copyright file's Format is {header.get('Format')!r}")
    check(header.get("Upstream-Name") == "Tolvane", f"the copyright file's Upstream-Name is {header.get('Upstream-Name')!r}")
    files = [p for p in rest if "Files" in p]
    check(bool(files) and files[0].get("Files") == "*",
          f"the copyright file's first Files paragraph is not for every file: {[p.get('Files') for p in files]}")
    standalone = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p and "License" in p}
    for p in files:
        check(bool(p.get("Copyright", "").strip()), f"the copyright file's paragraph for {p['Files']!r} has no Copyright")
        licence = p.get("License", "")
        name, _, body = licence.partition("\n")
        check(bool(name.strip()), f"the copyright file's paragraph for {p['Files']!r} names no licence")
        check(bool(body.strip()) or "\n" in standalone.get(name, ""),
              f"the licence {name!r} of {p['Files']!r} has no text in the copyright file")


def check_changelog(path, version, source_dir, tmp):
    """A Debian changelog, compressed, whose newest entry is this version: lintian wants one in
    a native package, and a version raised without an entry of its own would be wrong there."""
    text = gunzip_checked(path, "the changelog")
    if text is None:
        return
    check(text == open(os.path.join(source_dir, "data/changelog"), encoding="utf-8").read(),
          "the installed changelog differs from data/changelog")
    plain = os.path.join(tmp, "changelog")
    with open(plain, "w", encoding="utf-8") as f:
        f.write(text)
    result = run(["dpkg-parsechangelog", "-l", plain])
    check(result.returncode == 0 and not result.stderr.strip(),
          f"dpkg-parsechangelog does not read the changelog: rc {result.returncode}: {result.stderr.strip()}")
    fields = dict(re.findall(r"^(\w[\w-]*): (.*)$", result.stdout, re.M))
    check(fields.get("Source") == "tolvane", f"the changelog is of {fields.get('Source')!r}")
    check(fields.get("Version") == version,
          f"the changelog's newest entry is version {fields.get('Version')!r}, the project's is {version}")
    check(fields.get("Distribution") not in (None, "UNRELEASED"),
          f"the changelog's newest entry is for {fields.get('Distribution')!r}")


def check_lintian(deb):
    """lintian on the package: no error and no warning (informational tags are allowed)."""
    if not check(shutil.which("lintian") is not None, "lintian is missing (script/bootstrap --test installs it)"):
        return
    result = run(["lintian", "--fail-on", "error,warning", deb], timeout=240)
    tags = [l for l in result.stdout.splitlines() if re.match(r"^[EW]: ", l)]
    check(result.returncode == 0 and not tags, f"lintian reports (rc {result.returncode}): {clean_output(result)}")


class Xvfb:
    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([r], [], [], 0.2)[0]:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip():
            self.__exit__()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        end(self.proc, 5)


def window_of(pid, env, timeout=10):
    """The top-level window that carries the program's icon."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ids = run(["xdotool", "search", "--pid", str(pid)], env=env).stdout.split()
        for wid in ids:
            if "_NET_WM_ICON(CARDINAL) =" in run(["xprop", "-id", wid, "32c", "_NET_WM_ICON"], env=env).stdout:
                return wid
        time.sleep(0.1)
    return None


def icons_of(wid, env):
    """{size: ARGB pixels} from a window's _NET_WM_ICON."""
    out = run(["xprop", "-id", wid, "32c", "_NET_WM_ICON"], env=env).stdout
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
    icons, i = {}, 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        icons[(w, h)] = values[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return icons


def check_window(binary, wm_class_expected, tmp):
    """Starts the installed program under Xvfb with a fresh home and no settings file (so no
    port is opened) and reads its window's class and icon."""
    home = os.path.join(tmp, "home")
    runtime = os.path.join(tmp, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    with Xvfb() as x:
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_"))}
        env.update(DISPLAY=x.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
        log_path = os.path.join(tmp, "program.log")
        with open(log_path, "w") as log:
            prog = subprocess.Popen([binary], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
        try:
            wid = window_of(prog.pid, env)
            if not check(wid is not None, "the installed program shows no window with an icon"):
                print(open(log_path).read())
                return
            wm_class = re.findall(r'"([^"]*)"', run(["xprop", "-id", wid, "WM_CLASS"], env=env).stdout)
            check(len(wm_class) == 2 and wm_class[1] == wm_class_expected,
                  f"the window's WM_CLASS is {wm_class}; the desktop entry's StartupWMClass is {wm_class_expected!r}")
            icons = icons_of(wid, env)
            check(sorted(icons) == [(s, s) for s in ICON_SIZES], f"the window's icon sizes are {sorted(icons)}")
            for (w, h), pixels in icons.items():
                centre = pixels[(h // 2) * w + w // 2]
                a, r, g, b = centre >> 24 & 255, centre >> 16 & 255, centre >> 8 & 255, centre & 255
                check(a == 255 and g > 200 and g > r and g > b,
                      f"the {w} pixel window icon's centre is not a lit green: ARGB {a},{r},{g},{b}")
        finally:
            end(prog, 10)


def check_network_module(binary, tmp, name):
    """The installed program finds its network module where the install put it: with a control
    port in its settings file it answers there."""
    home = os.path.join(tmp, f"{name}-home")
    runtime = os.path.join(tmp, f"{name}-runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    settings = os.path.join(home, "tolvane.ini")
    with open(settings, "w") as f:
        f.write(f"[Control]\nPort={port}\n")
    with Xvfb() as x:
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_"))}
        env.update(DISPLAY=x.display, HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
        log_path = os.path.join(tmp, f"{name}.log")
        with open(log_path, "w") as log:
            prog = subprocess.Popen([binary, "--settings", settings], env=env, cwd=home, stdout=log,
                                    stderr=subprocess.STDOUT)
        answer = b""
        try:
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and b"RPRT" not in answer:
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=2) as c:
                        c.sendall(b"a\n")
                        while b"RPRT" not in answer:
                            piece = c.recv(100)
                            if not piece:
                                break
                            answer += piece
                except OSError:
                    time.sleep(0.1)
        finally:
            end(prog, 10)
    check(answer.endswith(b"RPRT 0\n"),
          f"{name}: no answer on the control port {port}: {answer!r}; the program said: {open(log_path).read()!r}")


def check_staged(stage, source_dir, version, tmp):
    prefix = os.path.join(stage, "usr")
    expected = expected_files(source_dir)
    found = files_under(stage)
    check(found == {"usr/" + f for f in expected},
          f"installed files differ: missing {sorted({'usr/' + f for f in expected} - found)}, "
          f"unexpected {sorted(found - {'usr/' + f for f in expected})}")

    binary = os.path.join(prefix, "bin/tolvane")
    check(os.access(binary, os.X_OK) and open(binary, "rb").read(4) == b"\x7fELF", "bin/tolvane is no executable")
    check(open(os.path.join(prefix, "share/doc/tolvane/README.md"), "rb").read()
          == open(os.path.join(source_dir, "README.md"), "rb").read(), "the installed README differs from the source's")
    svg = ET.parse(os.path.join(prefix, "share/icons/hicolor/scalable/apps/tolvane.svg")).getroot()
    check(svg.tag == "{http://www.w3.org/2000/svg}svg", f"the scalable icon's root is {svg.tag}")
    for s in ICON_SIZES:
        header = png_header(os.path.join(prefix, f"share/icons/hicolor/{s}x{s}/apps/tolvane.png"))
        check(header == (s, s, 6), f"the {s} pixel icon is {header}, expected a {s}x{s} RGBA PNG")

    wm_class = check_desktop_entry(os.path.join(prefix, "share/applications/tolvane.desktop"))
    check_metainfo(os.path.join(prefix, f"share/metainfo/{METAINFO_ID}.metainfo.xml"), prefix, version)
    check_manual(os.path.join(prefix, "share/man/man1/tolvane.1.gz"), version, source_dir, tmp)
    check_copyright(os.path.join(prefix, "share/doc/tolvane/copyright"), source_dir)
    check_changelog(os.path.join(prefix, "share/doc/tolvane/changelog.gz"), version, source_dir, tmp)
    check_window(binary, wm_class, tmp)
    check_network_module(binary, tmp, "staged")


def check_package(args, tmp):
    out = os.path.join(tmp, "package")
    result = run([args.cpack, "-G", "DEB", "--config", os.path.join(args.build_dir, "CPackConfig.cmake"), "-B", out])
    if not check(result.returncode == 0, f"cpack failed: {clean_output(result)}"):
        return
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    debs = sorted(n for n in os.listdir(out) if n.endswith(".deb"))
    name = f"tolvane_{args.version}_{arch}.deb"
    if not check(debs == [name], f"cpack made {debs}, expected [{name!r}]"):
        return
    deb = os.path.join(out, name)

    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files, owners = set(), set()
    for line in listing:
        fields = line.split(None, 5)
        if not fields[0].startswith("d"):
            files.add(fields[5].split(" -> ")[0].removeprefix("./"))
        owners.add(fields[1])
    expected = {"usr/" + f for f in expected_files(args.source_dir)}
    check(files == expected, f"the package's files differ: missing {sorted(expected - files)}, "
                             f"unexpected {sorted(files - expected)}")
    check(owners == {"root/root"}, f"the package's files are owned by {owners}")
    mode = next((l.split()[0] for l in listing if l.endswith("./usr/bin/tolvane")), None)
    check(mode == "-rwxr-xr-x", f"usr/bin/tolvane in the package has mode {mode}")

    fields = {}
    for key in ("Package", "Version", "Architecture", "Section", "Maintainer", "Depends", "Description"):
        fields[key] = run(["dpkg-deb", "-f", deb, key]).stdout.rstrip("\n")
    for key, value in (("Package", "tolvane"), ("Version", args.version), ("Architecture", arch), ("Section", "hamradio")):
        check(fields[key] == value, f"the package's {key} is {fields[key]!r}, expected {value!r}")
    check(re.match(r"^\S.* <[^@ ]+@[^> ]+>$", fields["Maintainer"]) is not None,
          f"the package's Maintainer is {fields['Maintainer']!r}")
    description = fields["Description"].split("\n")
    check(len(description) >= 2 and description[0].strip() and all(l.startswith(" ") for l in description[1:]),
          f"the package's Description has no synopsis and long text: {fields['Description']!r}")
    depends = {re.sub(r"\s*\(.*\)", "", d).strip() for d in fields["Depends"].split(",") if d.strip()}
    for lib in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6serialport6",
                "libqt6network6"):
        check(lib in depends, f"the package's Depends lacks {lib}: {fields['Depends']!r}")

    unpacked = os.path.join(tmp, "unpacked")
    run(["dpkg-deb", "-x", deb, unpacked])
    sections = run(["readelf", "-S", "-W", os.path.join(unpacked, "usr/bin/tolvane")]).stdout
    check(".text" in sections and ".symtab" not in sections and ".debug_info" not in sections,
          "the packaged program is not stripped")
    man = gunzip_checked(os.path.join(unpacked, "usr/share/man/man1/tolvane.1.gz"), "the packaged manual page")
    check(man is not None and f"Tolvane {args.version}" in man,
          "the packaged manual page does not carry the package's version")
    check_lintian(deb)
    check_command_line(os.path.join(unpacked, "usr/bin/tolvane"), args.version, unpacked, tmp)
    check_network_module(os.path.join(unpacked, "usr/bin/tolvane"), tmp, "packaged")


def check_command_line(binary, version, tree, tmp):
    """--version and --help of the packaged program, as over ssh: no display, and nothing
    written anywhere (neither beside the program nor in a fresh home)."""
    home = os.path.join(tmp, "cli-home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_")) and k != "DISPLAY"}
    env["HOME"] = home
    before = files_under(tree)
    result = run([binary, "--version"], env=env, cwd=home, timeout=30)
    check((result.returncode, result.stdout) == (0, f"tolvane {version}\n"),
          f"the packaged program's --version: {result.returncode} {result.stdout!r} {result.stderr!r}")
    result = run([binary, "--help"], env=env, cwd=home, timeout=30)
    check(result.returncode == 0 and "--settings <file>" in result.stdout,
          f"the packaged program's --help: {result.returncode} {result.stdout!r} {result.stderr!r}")
    check(files_under(tree) == before and files_under(home) == set(),
          f"--version or --help wrote files: {sorted(files_under(tree) - before)} {sorted(files_under(home))}")


def check_user_prefix(args, tmp):
    """cmake --install --prefix ~/.local, a prefix the build was not configured for: the program
    still knows it is installed, and keeps its settings in the user's folder, not in bin."""
    home = os.path.join(tmp, "user-home")
    prefix = os.path.join(home, ".local")
    result = run([args.cmake, "--install", args.build_dir, "--prefix", prefix])
    if not check(result.returncode == 0, f"cmake --install --prefix {prefix} failed: {clean_output(result)}"):
        return
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_")) and k != "DISPLAY"}
    env.update(HOME=home, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([os.path.join(prefix, "bin/tolvane")], env=env, cwd=home,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(2)  # started, its window up
        proc.send_signal(signal.SIGTERM)  # saves, then ends
        _, err = proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    own = os.path.join(home, ".config/tolvane/tolvane.ini")
    beside = os.path.join(prefix, "bin/tolvane.ini")
    check(os.path.isfile(own) and not os.path.exists(beside),
          f"installed under {prefix}: settings saved {'beside the program' if os.path.exists(beside) else 'nowhere'}"
          f" instead of {own} (exit {proc.returncode}, {err.decode(errors='replace')[-300:]!r})")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="tolvane-install-")
    try:
        stage = os.path.join(tmp, "stage")
        env = dict(os.environ, DESTDIR=stage)
        result = run([args.cmake, "--install", args.build_dir, "--prefix", "/usr"], env=env)
        if check(result.returncode == 0, f"cmake --install failed: {clean_output(result)}"):
            check_staged(stage, args.source_dir, args.version, tmp)
        check_package(args, tmp)
        check_user_prefix(args, tmp)
    finally:
        if args.keep:
            print("kept", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
