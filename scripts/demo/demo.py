#!/usr/bin/python3
"""The demo of the launcher: a game installation in the bundle layout, a local update server
(nginx on loopback) with a chain of patch definitions, patch archives, a VCDIFF delta made by
xdelta3, a news feed and a newer launcher signed with a demo key.

    demo.py keys DIR                       key pair in DIR (made once); prints the public key hex
    demo.py site --www W --host URL --launcher FILE --keys DIR [--announce same|newer]
    demo.py install --dir D --launcher FILE
    demo.py nginx-conf --state S --www W --port P [--limit-rate RATE]
    demo.py start --state S / demo.py stop --state S

Everything it writes lies in the folders it is given (git-ignored ones in the repository).
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SUPPORT = os.path.join(SOURCE, "tests", "support")
# The game's packed data archives are written by the tests' script of the Q3V layouts (no byte
# code left in the source tree).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tests", "data", "q3v"))
import q3v_archives  # noqa: E402

GAME = "varnu2"
# The launcher's version mark as compiled in; the newer launcher is the same build with it raised.
LAUNCHER_VERSION = "2.5.2241"
NEWER_LAUNCHER_VERSION = "2.5.2242"
LANGUAGES = ["en", "fr", "de", "es", "it", "pt", "ja"]
# Installation folder (the launcher's working folder) inside the demo folder.
WORKING = os.path.join("Varnu.app", "Contents", "Resources")


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def crc_hex(data):
    return "%08X" % (zlib.crc32(data) & 0xFFFFFFFF)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def read(path):
    with open(path, "rb") as source:
        return source.read()


def noise(size, seed):
    """Bytes that do not compress, the same for a seed (archives big enough to watch)."""
    return random.Random(seed).randbytes(size)


# ---------------------------------------------------------------------------------------- keys

def keys(directory):
    os.makedirs(directory, mode=0o700, exist_ok=True)
    private = os.path.join(directory, "demo-signing.pem")
    if not os.path.exists(private):
        run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", private])
        os.chmod(private, 0o600)
    der = subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-outform", "DER"],
                         check=True, capture_output=True).stdout
    return der[-32:].hex()


def sign(directory, path):
    run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", os.path.join(directory, "demo-signing.pem"),
         "-in", path, "-out", path + ".sig"])


# ---------------------------------------------------------------------------------------- site

def element(action, body="", **attributes):
    text = " ".join('%s="%s"' % (name, value) for name, value in attributes.items())
    if body:
        return '  <file action="%s" %s>%s</file>\n' % (action, text, body)
    return '  <file action="%s" %s/>\n' % (action, text)


def make_archive(staging, www, name, files, actions):
    """A zip made by the zip program in www/games/varnu2/arch/<name>.zip whose manifest runs the
    actions; returns its description for the definition."""
    folder = os.path.join(staging, name)
    shutil.rmtree(folder, ignore_errors=True)
    for relative, data in files.items():
        write(os.path.join(folder, relative), data)
        if relative.endswith(".sh"):
            os.chmod(os.path.join(folder, relative), 0o755)
    manifest = '<?xml version="1.0" encoding="UTF-8"?>\n<modifications>\n%s</modifications>\n' % "".join(actions)
    write(os.path.join(folder, "manifest.xml"), manifest)
    archive = os.path.join(www, "games", GAME, "arch", name + ".zip")
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    if os.path.exists(archive):
        os.remove(archive)
    run(["zip", "-q", "-r", "-X", "-D", archive, "."], cwd=folder)
    data = read(archive)
    uncompressed = sum(len(d) for d in files.values()) + len(manifest.encode("utf-8"))
    return {"name": name, "crc": crc_hex(data), "size": len(data), "uncompressed": uncompressed,
            "entries": len(files) + 1}


def q3v_old(entries):
    """An archive of the game's data in the old layout: entries is a list of (name, bytes)."""
    return q3v_archives.build_old({"entries": [[name, data.hex()] for name, data in entries]})


def q3v_21(entries, properties):
    """The layout-2.1 archive the launcher writes from these entries and properties (a property
    named "q3vLink" is stored as "link"; empty names and values are left out)."""
    kept = [["link" if key == "q3vLink" else key, value] for key, value in properties if key and value]
    return q3v_archives.build_21({"entries": [[name, data.hex()] for name, data in entries], "properties": kept})


def property_elements(properties):
    return "".join('<property name="%s" value="%s"/>' % pair for pair in properties)


def split_element(source, source_data, destinations):
    """A splitArchive action of the old archive source into destinations: (path, entries,
    properties) each, the entries as (name, bytes) taken from the source."""
    body = ""
    for path, entries, properties in destinations:
        body += '<dest path="%s" crc="%s">%s%s</dest>' % (
            path, crc_hex(q3v_21(entries, properties)), property_elements(properties),
            "".join("<f>%s</f>" % name for name, _ in entries))
    return element("splitArchive", body, sourceCrc=crc_hex(source_data), sourceFormat="q3vOld", source=source,
                   destFormat="q3v21")


def pack_element(destination, files, properties):
    """A pack action that makes the archive destination from loose files: (path on disk, name
    in the archive, bytes) each."""
    body = property_elements(properties) + "".join(
        '<f pathOnDisk="%s" pathInArchive="%s" crc="%s"/>' % (path, name, crc_hex(data)) for path, name, data in files)
    archive = q3v_21([(name, data) for _, name, data in files], properties)
    return element("pack", body, destCrc=crc_hex(archive), destFormat="q3v21", destArchive=destination)


def corrupt_mirror(www, archive):
    """The same archive, same size, one byte changed, on the first mirror."""
    data = bytearray(read(os.path.join(www, "games", GAME, "arch", archive["name"] + ".zip")))
    data[len(data) // 2] ^= 0xFF
    write(os.path.join(www, "mirror-broken", "arch", archive["name"] + ".zip"), bytes(data))


def definition(host, launcher_version, components, game_version, version):
    """The definition of the game at version: every component, each with the patches that lead on
    from that version (none for a version that is up to date)."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<update version="1.1">', "  <updater><binaries>",
             '    <binary os="MacOsX" version="%s" url="%s/games/%s/launcher/Tirovander"/>'
             % (launcher_version, host, GAME), "  </binaries></updater>",
             "  <game>", "    <version>%s</version>" % game_version, "    <components>"]
    for name, optional, patches in components:
        lines.append('      <component name="%s" optional="%s">' % (name, "true" if optional else "false"))
        for v1, v2, archives in (patch for patch in patches if patch[0] == version):
            lines.append('        <patch v1="%s" v2="%s">' % (v1, v2))
            for a in archives:
                lines.append('          <file crc="%s" size="%d" uncompressedSize="%d" entries="%d">'
                             % (a["crc"], a["size"], a["uncompressed"], a["entries"]))
                for url in a["urls"]:
                    lines.append("            <path>%s</path>" % url)
                lines.append("          </file>")
            lines.append("        </patch>")
        lines.append("      </component>")
    lines += ["    </components>", "  </game>", "</update>", ""]
    return "\n".join(lines)


def news(host, language):
    items = [("The demo update server is up", "Patch definitions, archives and this feed come from nginx on loopback."),
             ("Version 1.1 of the demo game", "A delta made by xdelta3 brings the level from 1.0 to 1.1."),
             ("Music on demand", "The game asks the launcher for its optional music part when it starts.")]
    body = "".join("  <item>\n    <title>%s</title>\n    <link>%s/%s/news/%d</link>\n"
                   "    <description>%s</description>\n    <category>Update</category>\n"
                   "    <pubDate>Mon, 14 Dec 2026 1%d:00:00 +0000</pubDate>\n  </item>\n"
                   % (title, host, language, i, text, i) for i, (title, text) in enumerate(items))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0">\n<channel>\n'
            "  <title>Varnu demo</title>\n  <link>%s/%s/</link>\n  <description>Demo news</description>\n%s"
            "</channel>\n</rss>\n" % (host, language, body))


def site(www, host, launcher, key_dir, announce, broken=()):
    """broken may hold "signature" (the newer launcher's signature does not match it),
    "archive" (the first archive's only mirror serves a damaged copy) and "mirrors" (the first
    archive's three mirrors are loopback addresses where nothing listens, one error each): what
    the launcher does when the server goes wrong."""
    staging = os.path.join(www, ".staging")
    os.makedirs(www, exist_ok=True)
    level_1_0 = noise(1 << 20, 10)
    level_1_1 = bytearray(level_1_0)
    for offset in range(0, len(level_1_1), 65536):
        level_1_1[offset:offset + 16] = b"level 1.1 edits!"
    level_1_1 = bytes(level_1_1) + b"new area" * 512

    # The game's data as 1.0 ships it: one archive in the old layout and loose texts; 1.1 splits
    # the archive in two of the newer layout and packs the texts into a third.
    maps = [("maps/harbour.map", noise(300 << 10, 30)), ("maps/forest.map", noise(40 << 10, 31))]
    sounds = [("sounds/bell.wav", noise(96 << 10, 32)), ("sounds/wind.wav", b"wind " * 2000)]
    world = q3v_old(maps + sounds + [("obsolete/intro.bik", b"old intro")])
    texts = [("data/texts/intro.txt", "texts/intro.txt", "Welcome to Varnu.\n".encode()),
             ("data/texts/credits.txt", "texts/credits.txt", "Made by the demo crew.\n".encode()),
             ("data/texts/ja.txt", "texts/ja.txt", "ヴァルヌへようこそ\n".encode())]

    setup = ("#!/bin/sh\n# Run by the patch: leaves a trace of its arguments in the installation.\n"
             "printf '%s\\n' \"$@\" > setup-ran.txt\n")
    core_1_0 = make_archive(staging, www, "core_1.0", {
        "data/level.dat": level_1_0,
        "data/readme.txt": "Varnu demo, version 1.0\n",
        "data/obsolete.txt": "removed by the next patch\n",
        "tools/setup.sh": setup,
        "tools/credits": "The demo crew\n",
        "data/world.q3v": world,
        **{path: data for path, _, data in texts},
    }, [
        element("add", nameFrom="data/level.dat", nameTo="data/level.dat", crc=crc_hex(level_1_0)),
        element("add", nameFrom="data/readme.txt", nameTo="data/readme.txt",
                crc=crc_hex(b"Varnu demo, version 1.0\n")),
        element("add", nameFrom="data/obsolete.txt", nameTo="data/obsolete.txt",
                crc=crc_hex(b"removed by the next patch\n")),
        element("move", nameFrom="tools/setup.sh", nameTo="bin/setup.sh"),
        element("rename", nameFrom="tools/credits", nameTo="docs/credits.txt"),
        element("exec", "<argument>$$TRVTOKEN_MAKE_ABSOLUTE(data/readme.txt)$</argument>",
                name="bin/setup.sh", blocking="true"),
        element("symlink", name="data/current-level", target="level.dat"),
        element("add", nameFrom="data/world.q3v", nameTo="data/world.q3v", crc=crc_hex(world)),
    ] + [element("add", nameFrom=path, nameTo=path, crc=crc_hex(data)) for path, _, data in texts])

    staging_delta = os.path.join(staging, "delta")
    os.makedirs(staging_delta, exist_ok=True)
    write(os.path.join(staging_delta, "level.old"), level_1_0)
    write(os.path.join(staging_delta, "level.new"), level_1_1)
    delta = os.path.join(staging_delta, "level.vcdiff")
    if os.path.exists(delta):
        os.remove(delta)
    run(["xdelta3", "-e", "-f", "-s", os.path.join(staging_delta, "level.old"),
         os.path.join(staging_delta, "level.new"), delta])
    core_1_1 = make_archive(staging, www, "core_1.0_1.1", {
        "deltas/level.vcdiff": read(delta),
        "data/readme.txt": "Varnu demo, version 1.1\n",
    }, [
        element("patch", nameFrom="deltas/level.vcdiff", nameTo="data/level.dat", crc=crc_hex(level_1_1)),
        element("add", nameFrom="data/readme.txt", nameTo="data/readme.txt",
                crc=crc_hex(b"Varnu demo, version 1.1\n")),
        element("remove", name="data/obsolete.txt"),
        # The voices came with this patch: the optional part is recorded as installed.
        element("registerComponent", name="voices", version="1.1"),
        split_element("data/world.q3v", world, [
            ("data/maps.q3v", maps, [("q3vLink", "data/sounds.q3v"), ("version", "1.1")]),
            ("data/sounds.q3v", sounds, [("version", "1.1"), ("empty", "")]),
        ]),
        element("remove", name="data/world.q3v"),
        pack_element("data/texts.q3v", texts, [("version", "1.1"), ("languages", "en ja")]),
    ] + [element("remove", name=path) for path, _, _ in texts] + [
        # A driver of the game asks for the computer's restart: the player is asked, and the
        # launcher closes whatever the answer.
        element("restart_system"),
    ])
    music = noise(256 << 10, 20)
    music_1_1 = make_archive(staging, www, "music_1.1", {"music/theme.ogg": music}, [
        element("add", nameFrom="music/theme.ogg", nameTo="music/theme.ogg", crc=crc_hex(music)),
    ])
    voices_1_1 = make_archive(staging, www, "voices_1.1", {"voices/hello.ogg": b"hello"}, [
        element("add", nameFrom="voices/hello.ogg", nameTo="voices/hello.ogg", crc=crc_hex(b"hello")),
    ])
    shutil.rmtree(staging, ignore_errors=True)

    arch = host + "/games/%s/arch/" % GAME
    core_1_0["urls"] = [arch + "core_1.0.zip"]
    if "archive" in broken:
        corrupt_mirror(www, core_1_0)
        core_1_0["urls"] = [host + "/mirror-broken/arch/core_1.0.zip"]
    if "mirrors" in broken:
        core_1_0["urls"] = ["http://127.0.0.1:%d/arch/core_1.0.zip" % port for port in (1, 2, 3)]
    # The delta's first mirror serves a damaged copy: the launcher falls back to the second.
    corrupt_mirror(www, core_1_1)
    core_1_1["urls"] = [host + "/mirror-broken/arch/core_1.0_1.1.zip", arch + "core_1.0_1.1.zip"]
    music_1_1["urls"] = [arch + "music_1.1.zip"]
    voices_1_1["urls"] = [arch + "voices_1.1.zip"]
    # Every part reaches the game's version; the optional ones are left to the player and the game.
    components = [
        ("core", False, [("empty", "1.0", [core_1_0]), ("1.0", "1.1", [core_1_1])]),
        ("music", True, [("empty", "1.1", [music_1_1])]),
        ("voices", True, [("empty", "1.1", [voices_1_1])]),
    ]

    newer = os.path.join(www, "games", GAME, "launcher", "Tirovander")
    os.makedirs(os.path.dirname(newer), exist_ok=True)
    # Served without its debugging sections.
    run(["objcopy", "--strip-debug", launcher, newer])
    binary = read(newer)
    mark = LAUNCHER_VERSION.encode("utf-32-le")
    if binary.count(mark) != 1:
        raise SystemExit("demo.py: the launcher's version mark %s is not found once in %s" % (LAUNCHER_VERSION, launcher))
    write(newer, binary.replace(mark, NEWER_LAUNCHER_VERSION.encode("utf-32-le")))
    os.chmod(newer, 0o755)
    sign(key_dir, newer)
    if "signature" in broken:
        signature = bytearray(read(newer + ".sig"))
        signature[0] ^= 0xFF
        write(newer + ".sig", bytes(signature))

    announced = NEWER_LAUNCHER_VERSION if announce == "newer" else LAUNCHER_VERSION
    for version in ("empty", "1.0", "1.1"):
        write(os.path.join(www, "games", GAME, "updater", "%s_%s.xml" % (GAME, version)),
              definition(host, announced, components, "1.1", version))
    write(os.path.join(www, "games", "check.txt"), "ok\n")
    for language in LANGUAGES:
        write(os.path.join(www, language, "rss", "news.xml"), news(host, language))


# ------------------------------------------------------------------------------------- install

def install(directory, launcher):
    """The game's installation: the game's own bundle Varnu.app, whose Resources folder holds the
    launcher's bundle (the launcher's working folder), the game at ../MacOS/Varnu from there and
    the sound engine at Zud.app/Contents/MacOS/Zud."""
    working = os.path.join(directory, WORKING)
    bundle = os.path.join(working, "Tirovander.app", "Contents", "MacOS")
    os.makedirs(bundle, exist_ok=True)
    shutil.copy2(launcher, os.path.join(bundle, "Tirovander"))
    links = {os.path.join(directory, "Varnu.app", "Contents", "MacOS", "Varnu"): os.path.join(HERE, "varnu_game.py"),
             os.path.join(working, "Zud.app", "Contents", "MacOS", "Zud"): os.path.join(SUPPORT, "fake_zud.py")}
    for link, target in links.items():
        os.makedirs(os.path.dirname(link), exist_ok=True)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(target, link)
    return os.path.join(bundle, "Tirovander")


# --------------------------------------------------------------------------------------- nginx

def nginx_conf(state, www, port, limit_rate):
    for folder in ("tmp", "logs"):
        os.makedirs(os.path.join(state, folder), exist_ok=True)
    limit = "    location /games/%s/arch/ { limit_rate %s; }\n" % (GAME, limit_rate) if limit_rate else ""
    temp = "".join("  %s_temp_path %s;\n" % (kind, os.path.join(state, "tmp", kind))
                   for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    # One process of the current user: it reads what that user made.
    conf = ("master_process off;\npid %(state)s/nginx.pid;\nerror_log %(state)s/logs/error.log;\n"
            "events { worker_connections 64; }\nhttp {\n"
            "  log_format demo '$request_method $request_uri $status $body_bytes_sent \"$http_range\" \"$http_via\"';\n"
            "  access_log %(state)s/logs/access.log demo;\n%(temp)s"
            "  types { text/xml xml; application/zip zip; text/plain txt; }\n"
            "  default_type application/octet-stream;\n"
            "  server {\n    listen 127.0.0.1:%(port)d;\n    root %(www)s;\n%(limit)s  }\n}\n"
            % {"state": state, "www": os.path.abspath(www), "port": port, "temp": temp, "limit": limit})
    write(os.path.join(state, "nginx.conf"), conf)
    return os.path.join(state, "nginx.conf")


def nginx_pid(state):
    try:
        return int(read(os.path.join(state, "nginx.pid")).strip())
    except (OSError, ValueError):
        return 0


def stop(state):
    pid = nginx_pid(state)
    if pid <= 0:
        return
    try:
        os.kill(pid, signal.SIGQUIT)
    except ProcessLookupError:
        return
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)


def start(state):
    stop(state)
    conf = os.path.join(state, "nginx.conf")
    run(["nginx", "-p", state, "-e", os.path.join(state, "logs", "error.log"), "-c", conf])


# ---------------------------------------------------------------------------------------- show

PLAY_ENABLED = "Mises à jour terminées, le jeu est à jour"
NEW_LAUNCHER = "New version of tirovander obtained"
RESTART_REFUSED = "Impossible de programmer un redemarrage du systeme"


def processes_of(executable):
    """The pids of the running processes whose program is that file."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % name) == executable:
                    found.append(int(name))
            except OSError:
                pass
    return found


def end(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.time() + 10
    while time.time() < deadline and any(os.path.exists("/proc/%d" % pid) for pid in pids):
        time.sleep(0.1)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait(launcher):
    """Waits until no process runs the launcher (it may have restarted itself)."""
    while processes_of(launcher):
        time.sleep(0.5)


def show(launcher, log, out, state):
    """Runs the launcher on a virtual display of its own and saves screenshots of its window: the
    update in progress, the question of the computer's restart that the last patch asks for, Play
    enabled with the news once the launcher has been started again, and the error box of a start
    once the server (its nginx state folder given) has been stopped."""
    from PIL import ImageGrab
    os.makedirs(out, exist_ok=True)
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stderr=open(os.path.join(out, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = ":" + numbers.readline().strip()
    environment = dict(os.environ, DISPLAY=display)
    environment.pop("TIROVANDER_HEADLESS", None)
    # A window manager gives the launcher's dialogs the keyboard.
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    executable = os.path.realpath(launcher)
    shots = []
    games = []

    def start():
        games.append(subprocess.Popen([launcher], env=environment, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))

    def shoot(name):
        path = os.path.join(out, name)
        ImageGrab.grab(xdisplay=display).crop((0, 0, 1280, 1024)).save(path)
        shots.append(path)

    def log_size():
        try:
            return os.path.getsize(log)
        except OSError:
            return 0

    def logged(text, since=0):
        try:
            with open(log, "rb") as lines:
                lines.seek(since)
                return text in lines.read().decode("utf-8", errors="replace")
        except OSError:
            return False

    def windows():
        """The launcher's visible windows: its main window, and one more while it asks."""
        found = 0
        for pid in processes_of(executable):
            listing = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=environment,
                                     capture_output=True, text=True).stdout
            found += len(listing.split())
        return found

    def until(condition, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline and not condition():
            time.sleep(0.1)
        return condition()

    try:
        started = time.time()
        start()
        progress = restart = False
        while time.time() - started < 180 and not logged(PLAY_ENABLED):
            if not restart and logged(NEW_LAUNCHER):
                # The window asks before it restarts into the new launcher: OK.
                time.sleep(1.0)
                shoot("0-launcher-restart.png")
                subprocess.run(["xdotool", "key", "Return"], env=environment, check=False)
                restart = True
            if not progress and logged("arch/core_1.0.zip"):
                time.sleep(0.4)
                shoot("1-update-in-progress.png")
                progress = True
            time.sleep(0.1)
        if not logged(PLAY_ENABLED):
            print("The launcher did not reach Play within 3 minutes; see %s" % log)
        elif until(lambda: windows() >= 2, 30):
            # The last patch asked for the computer's restart: Yes, which this platform refuses
            # (logged); the launcher closes whatever the answer.
            time.sleep(1.0)
            shoot("2-system-restart-question.png")
            subprocess.run(["xdotool", "key", "Return"], env=environment, check=False)
            until(lambda: not processes_of(executable), 20)
            if logged(RESTART_REFUSED):
                print("The system restart was asked for and refused (logged in %s); the launcher closed." % log)
            # Started again, as after the restart: nothing left to download, Play and the news.
            since = log_size()
            start()
            if not until(lambda: logged(PLAY_ENABLED, since), 60):
                print("The launcher started again did not reach Play within a minute; see %s" % log)
        time.sleep(1.5)  # the window draws Play enabled and the news
        shoot("3-play-enabled.png")
        # The server goes away: the next start cannot reach it and says so in a box, whose
        # Cancel (Escape) closes the launcher.
        end(processes_of(executable))
        stop(state)
        since = log_size()
        start()
        if until(lambda: windows() >= 2 and logged("Erreur affichee", since), 60):
            time.sleep(1.0)
            shoot("4-error-box.png")
            subprocess.run(["xdotool", "key", "Escape"], env=environment, check=False)
            until(lambda: not processes_of(executable), 20)
        else:
            print("The launcher started without its server showed no error box; see %s" % log)
    finally:
        end([game.pid for game in games] + processes_of(executable))
        for game in games:
            game.wait()
        manager.terminate()
        manager.wait()
        xvfb.terminate()
        xvfb.wait()
    for path in shots:
        print("Screenshot: %s" % path)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("keys")
    p.add_argument("dir")
    p = sub.add_parser("site")
    p.add_argument("--www", required=True)
    p.add_argument("--host", required=True)
    p.add_argument("--launcher", required=True)
    p.add_argument("--keys", required=True)
    p.add_argument("--announce", choices=["same", "newer"], default="newer")
    p.add_argument("--break", dest="broken", action="append", choices=["signature", "archive", "mirrors"], default=[])
    p = sub.add_parser("install")
    p.add_argument("--dir", required=True)
    p.add_argument("--launcher", required=True)
    p = sub.add_parser("nginx-conf")
    p.add_argument("--state", required=True)
    p.add_argument("--www", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--limit-rate", default="")
    sub.add_parser("wait").add_argument("--launcher", required=True)
    p = sub.add_parser("show")
    p.add_argument("--launcher", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--state", required=True)
    for name in ("start", "stop"):
        sub.add_parser(name).add_argument("--state", required=True)
    args = parser.parse_args()
    if args.command == "keys":
        print(keys(args.dir))
    elif args.command == "site":
        site(os.path.abspath(args.www), args.host.rstrip("/"), args.launcher, args.keys, args.announce, args.broken)
    elif args.command == "install":
        print(install(os.path.abspath(args.dir), args.launcher))
    elif args.command == "nginx-conf":
        print(nginx_conf(os.path.abspath(args.state), args.www, args.port, args.limit_rate))
    elif args.command == "wait":
        wait(os.path.realpath(args.launcher))
    elif args.command == "show":
        show(os.path.abspath(args.launcher), args.log, args.out, os.path.abspath(args.state))
    elif args.command == "start":
        start(os.path.abspath(args.state))
    else:
        stop(os.path.abspath(args.state))
    return 0


if __name__ == "__main__":
    sys.exit(main())
