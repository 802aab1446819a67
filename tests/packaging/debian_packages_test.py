#!/usr/bin/env python3
"""The Debian packages pylo and kest, built, checked, installed, upgraded and removed on this
machine.

Builds both packages with scripts/package.sh (from build/release when it is there, else from
the build folder given), once at the project's version and once at a lower one; checks their
metadata and contents with dpkg-deb and runs lintian; installs the lower version with apt,
upgrades to the current one and checks what is installed; starts the installed daemon by hand
in a network namespace, with no more capabilities than its unit grants, filtering a packet
rule; then removes and purges both and checks that nothing of theirs stayed and nothing of a
user's went. Needs root and a machine without the packages or the group pylo (CI's is
disposable); skips otherwise. Where no systemd runs, the service's start and stop are skipped
and said so.
"""
import grp
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "driver",
                                "linux"))
import daemon_e2e_test as e2e  # noqa: E402  (its rule block and control helpers)

SKIP = 77
SOURCE = BUILD = VERSION = None  # from the command line
LOWER = None
UNIT = "/lib/systemd/system/pylo_slot.service"
ENABLED_LINK = "/etc/systemd/system/multi-user.target.wants/pylo_slot.service"
STATE = "/var/lib/pylo"
SYSTEMD_RUNS = os.path.isdir("/run/systemd/system")
SUFFIX = str(os.getpid())
NS_A, NS_B = "pylo-pkg-a-" + SUFFIX, "pylo-pkg-b-" + SUFFIX
ADDR_A, ADDR_B = "10.202.0.1", "10.202.0.2"
QUEUE = str(5000 + os.getpid() % 1000)
skipped_steps = []


def run(*args, check=True, env=None):
    result = subprocess.run(args, capture_output=True, text=True, env=env, timeout=600)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode,
                                                        result.stdout, result.stderr))
    return result


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run("apt-get", "-y", "-q", "--no-install-recommends", *args, env=env)


def package_state(package):
    """dpkg's state of a package: installed, config-files, not-installed, ..."""
    result = run("dpkg-query", "-W", "-f=${db:Status-Status}", package, check=False)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def installed(package):
    return package_state(package) == "installed"


def known_to_dpkg(package):
    return package_state(package) != "not-installed"


def group_exists(name="pylo"):
    try:
        grp.getgrnam(name)
        return True
    except KeyError:
        return False


def host_chain_rules():
    found = []
    for tool in ("iptables", "ip6tables"):
        if shutil.which(tool):
            found += [line for line in run(tool, "-w", "-S", check=False).stdout.splitlines()
                      if "PYLO" in line]
    return found


def build_packages(folder, *cpack_arguments):
    """Both packages, moved into `folder`; their paths by package name."""
    run("bash", os.path.join(SOURCE, "scripts", "package.sh"), BUILD, *cpack_arguments)
    os.makedirs(folder)
    made = {}
    for name in ("pylo", "kest"):
        [deb] = [f for f in os.listdir(BUILD) if f.startswith(name + "_") and f.endswith(".deb")]
        made[name] = os.path.join(folder, deb)
        shutil.move(os.path.join(BUILD, deb), made[name])
    return made


def deb_field(deb, field):
    return run("dpkg-deb", "-f", deb, field).stdout.strip()


def deb_files(deb):
    lines = run("dpkg-deb", "-c", deb).stdout.splitlines()
    return {line.split()[5].lstrip(".") for line in lines}


def deb_file_text(deb, path):
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True)
    return subprocess.run(["tar", "-xO", "." + path], input=tar.stdout, capture_output=True,
                          check=True).stdout.decode()


def unit_capabilities():
    """The capabilities the installed unit keeps, as setpriv names them."""
    with open(UNIT) as unit:
        for line in unit:
            if line.startswith("CapabilityBoundingSet="):
                return [cap.lower().removeprefix("cap_") for cap in line.split("=", 1)[1].split()]
    raise AssertionError("the unit limits no capabilities")


def cgroup2_root_mounted():
    with open("/proc/self/mountinfo") as mounts:
        return any(line.split()[3] == "/" and " - cgroup2 " in line for line in mounts)


def version_note(program):
    """The version an ELF file carries in its note, as text."""
    with tempfile.TemporaryDirectory() as folder:
        note = os.path.join(folder, "note")
        run("objcopy", "--dump-section", ".note.kest.version=" + note, program,
            os.path.join(folder, "copy"))
        with open(note, "rb") as file:
            data = file.read()
    return "%d.%d.%d" % struct.unpack_from("<3I", data, 20)


class DebianPackagesTest(unittest.TestCase):
    """One sequence: each step starts from where the one before left the machine."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pylo-pkg-")
        cls.current = build_packages(os.path.join(cls.scratch, "current"))
        cls.lower = build_packages(os.path.join(cls.scratch, "lower"),
                                   "-D", "CPACK_PACKAGE_VERSION=" + LOWER)
        # A desktop user's program folder, as the launcher makes it.
        cls.user_folder = os.path.join(cls.scratch, "home", ".local", "share", "kest")
        os.makedirs(os.path.join(cls.user_folder, "runlog"))
        cls.user_files = {"rulea.dat": b"the user's own rules",
                          "kest.ini": b"[kest]\nLANG=1\n",
                          "runlog/1.log": b"a log line"}
        for name, data in cls.user_files.items():
            with open(os.path.join(cls.user_folder, name), "wb") as file:
                file.write(data)
        cls.daemon = None

    @classmethod
    def tearDownClass(cls):
        # The machine as it was: no daemon, no namespaces, no packages, no group of ours.
        if cls.daemon and cls.daemon.poll() is None:
            cls.daemon.send_signal(signal.SIGTERM)
            cls.daemon.wait(timeout=10)
        run("ip", "netns", "del", NS_A, check=False)
        run("ip", "netns", "del", NS_B, check=False)
        if known_to_dpkg("kest") or known_to_dpkg("pylo"):
            run("dpkg", "--purge", "kest", "pylo", check=False)
        if group_exists():
            run("groupdel", "pylo", check=False)
        shutil.rmtree(cls.scratch, ignore_errors=True)
        if skipped_steps:
            print("\nSkipped, no systemd running: " + "; ".join(skipped_steps))

    def step_packages_hold_what_they_should(self):
        for packages, version in ((self.current, VERSION), (self.lower, LOWER)):
            for name, deb in packages.items():
                self.assertEqual(deb_field(deb, "Package"), name)
                self.assertEqual(deb_field(deb, "Version"), version)
        pylo, kest = self.current["pylo"], self.current["kest"]
        # Runtime libraries come from dpkg-shlibdeps; kest needs the daemon of its version.
        pylo_depends = deb_field(pylo, "Depends")
        for needed in ("iptables", "libnetfilter-queue1", "libbpf1", "libc6"):
            self.assertIn(needed, pylo_depends)
        kest_depends = deb_field(kest, "Depends")
        self.assertIn("pylo (= %s)" % VERSION, kest_depends)
        self.assertIn("pylo (= %s)" % LOWER, deb_field(self.lower["kest"], "Depends"))
        for needed in ("libqt6widgets6", "libqt6network6", "zlib1g"):
            self.assertIn(needed, kest_depends)

        pylo_files, kest_files = deb_files(pylo), deb_files(kest)
        for path in ("/usr/sbin/pylo", UNIT, "/usr/share/man/man8/pylo.8.gz",
                     "/usr/share/doc/pylo/copyright", "/usr/share/doc/pylo/changelog.gz"):
            self.assertIn(path, pylo_files)
        for path in ("/usr/bin/kest", "/usr/lib/kest/kest", "/usr/lib/kest/skins/Dark.skn",
                     "/usr/lib/kest/defaults/rulea.dat", "/usr/lib/kest/defaults/rulep.dat",
                     "/usr/share/applications/kest.desktop",
                     "/usr/share/icons/hicolor/scalable/apps/kest.svg",
                     "/usr/share/man/man1/kest.1.gz", "/usr/share/doc/kest/copyright"):
            self.assertIn(path, kest_files)
        # The IP location table, which the build makes when Debian's public data is installed;
        # the launcher links it into each user's folder.
        if os.path.exists("/usr/share/GeoIP/GeoIP.dat"):
            self.assertIn("/usr/lib/kest/IPC.DAT", kest_files)
            self.assertIn('"/usr/lib/kest/IPC.DAT"', deb_file_text(kest, "/usr/bin/kest"))
        for path in pylo_files | kest_files:
            self.assertFalse(path.startswith(("/usr/local", "/work", "/home", "/tmp")), path)
        shared = {path for path in pylo_files & kest_files if not path.endswith("/")}
        self.assertEqual(shared, set(), "files in both packages")

        # What names an installed path names the packaged one, not the build's.
        self.assertIn("ExecStart=/usr/sbin/pylo\n", deb_file_text(pylo, UNIT))
        self.assertIn('exec "/usr/lib/kest/kest"', deb_file_text(kest, "/usr/bin/kest"))
        self.assertIn("Exec=/usr/bin/kest\n",
                      deb_file_text(kest, "/usr/share/applications/kest.desktop"))
        control = run("dpkg-deb", "-I", pylo).stdout
        for script in ("postinst", "prerm", "postrm"):
            self.assertRegex(control, r"\d+ lines\s+\*\s+%s\s" % script)  # * = executable

    def step_lintian_finds_no_errors(self):
        if not shutil.which("lintian"):
            self.fail("lintian is not installed (scripts/install-deps.sh installs it)")
        result = run("lintian", "--no-tag-display-limit", self.current["pylo"],
                     self.current["kest"], check=False)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        print("\nlintian: " + ("; ".join(tags) if tags else "no errors or warnings"))
        self.assertEqual([tag for tag in tags if tag.startswith("E:")], [])

    def step_install_the_lower_version(self):
        apt("install", self.lower["pylo"], self.lower["kest"])
        self.assertTrue(installed("pylo") and installed("kest"))
        self.assertTrue(group_exists(), "the group pylo is made")
        self.assertTrue(os.path.exists(os.path.join(STATE, "group-created")))
        self.assertTrue(os.path.islink(ENABLED_LINK), "the service is enabled")

    def step_upgrade_keeps_the_users_files_and_the_group(self):
        gid = grp.getgrnam("pylo").gr_gid
        apt("install", self.current["pylo"], self.current["kest"])
        self.assertEqual(run("dpkg-query", "-W", "-f=${Version}", "pylo").stdout, VERSION)
        self.assertEqual(run("dpkg-query", "-W", "-f=${Version}", "kest").stdout, VERSION)
        self.assertEqual(grp.getgrnam("pylo").gr_gid, gid, "the same group")
        self.assertTrue(os.path.islink(ENABLED_LINK))
        self.assert_user_files_kept()

    def step_installed_files(self):
        result = run("/usr/sbin/pylo", "--help")
        self.assertTrue(result.stdout.startswith("Usage: pylo"), result.stdout)
        with open(UNIT) as unit:
            text = unit.read()
        self.assertIn("ExecStart=/usr/sbin/pylo\n", text)
        self.assertTrue(os.access("/usr/sbin/pylo", os.X_OK))
        self.assertEqual(version_note("/usr/lib/kest/kest"), VERSION, "the stripped program's")
        if shutil.which("systemd-analyze"):
            verified = run("systemd-analyze", "verify", UNIT, check=False)
            self.assertEqual(verified.returncode, 0, verified.stderr)
            self.assertEqual(verified.stderr.strip(), "")
        else:
            print("\nno systemd-analyze: the unit is not verified")
        # Each maintainer script again, as dpkg may run it after a failure.
        run("/var/lib/dpkg/info/pylo.postinst", "configure", VERSION)
        self.assertTrue(group_exists())
        self.assertTrue(os.path.exists(os.path.join(STATE, "group-created")))
        if SYSTEMD_RUNS:
            self.assertEqual(run("systemctl", "is-active", "pylo_slot.service",
                                 check=False).stdout.strip(), "active")
            self.assertEqual(os.stat("/run/pylo_slot").st_gid, grp.getgrnam("pylo").gr_gid)
        else:
            skipped_steps.append("the service's start at install and restart at upgrade")

    def step_installed_daemon_filters_in_a_namespace(self):
        run("ip", "netns", "add", NS_A)
        run("ip", "netns", "add", NS_B)
        veth_a, veth_b = "pkga" + SUFFIX[-6:], "pkgb" + SUFFIX[-6:]
        run("ip", "link", "add", veth_a, "type", "veth", "peer", "name", veth_b)
        run("ip", "link", "set", veth_a, "netns", NS_A)
        run("ip", "link", "set", veth_b, "netns", NS_B)
        for ns, dev, address in ((NS_A, veth_a, ADDR_A), (NS_B, veth_b, ADDR_B)):
            run("ip", "netns", "exec", ns, "ip", "addr", "add", address + "/24", "dev", dev)
            run("ip", "netns", "exec", ns, "ip", "link", "set", dev, "up")
            run("ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up")
        listeners = [self.listen(port) for port in (22, 8080)]

        # As the service runs it: only the unit's capabilities, no new privileges. nsenter
        # changes the network namespace alone (ip netns exec would also hide the machine's
        # cgroup2 mount, which the socket creation hook attaches to).
        caps = ",".join(["-all"] + ["+" + cap for cap in unit_capabilities()])
        socket_path = os.path.join(self.scratch, "control")
        self.log = open(os.path.join(self.scratch, "pylo.log"), "w")
        cls = type(self)
        cls.daemon = subprocess.Popen(
            ["nsenter", "--net=/run/netns/" + NS_A, "setpriv", "--bounding-set", caps,
             "--no-new-privs",
             "/usr/sbin/pylo", "--socket", socket_path, "--queue", QUEUE],
            stdout=self.log, stderr=self.log)
        cls.socket_path = socket_path
        control = None
        for _ in range(100):
            try:
                control = e2e.Control(socket_path)
                break
            except OSError:
                time.sleep(0.05)
        self.assertIsNotNone(control, "the daemon opened no control socket: " + self.daemon_log())
        try:
            # The socket is the package's group's.
            status = os.stat(socket_path)
            self.assertEqual(status.st_gid, grp.getgrnam("pylo").gr_gid)
            self.assertEqual(status.st_mode & 0o777, 0o660)
            self.assertEqual(control.call(e2e.GET_VERSION, out=4), b"\x01\x00\x01\x00")
            self.assertEqual(self.connect(22), b"hello", "no rules: everything passes")
            block = e2e.rule_block(tcp=[e2e.packet_rule(
                3, 1, 11, direction=2, flags=1,
                fourth=e2e.match_condition(0, e2e.port_slot(22)))])
            control.call(e2e.SET_PACKET_RULES, block)
            control.call(e2e.SET_MODE, struct.pack("<I", 1))
            self.assertIsNone(self.connect(22), "port 22 blocked")
            self.assertEqual(self.connect(8080), b"hello", "other ports pass")
            if cgroup2_root_mounted():
                self.assertIn("recorded by the socket creation hook", self.daemon_log(),
                              "the unit's capabilities are enough for the hook")
            else:
                print("\nno cgroup2 hierarchy mounted: the hook's capabilities not checked")
        finally:
            control.close()
            for listener in listeners:
                listener.close()
        chain = run("ip", "netns", "exec", NS_A, "iptables", "-w", "-S").stdout
        self.assertIn("-A OUTPUT -j PYLO", chain)
        # The daemon is left running: its removal must stop it.
        self.reaper = threading.Thread(target=self.daemon.wait, daemon=True)
        self.reaper.start()

    def step_removal_stops_the_daemon_and_leaves_no_hook(self):
        before = host_chain_rules()
        apt("remove", "kest", "pylo")
        self.assertFalse(installed("pylo") or installed("kest"))
        self.assertIsNotNone(self.daemon.wait(timeout=10), "the daemon was stopped")
        self.log.close()
        chain = run("ip", "netns", "exec", NS_A, "iptables", "-w", "-S").stdout
        self.assertNotIn("PYLO", chain, "the daemon's chain is gone")
        self.assertFalse(os.path.exists(self.socket_path), "its socket file is gone")
        self.assertFalse(os.path.exists("/run/pylo_slot"))
        self.assertEqual(host_chain_rules(), [], "before removal: %s" % before)
        self.assertFalse(os.path.exists("/usr/sbin/pylo"))
        self.assertTrue(group_exists(), "removal keeps the group; purge decides")
        # The script again, as dpkg may run it after a failure.
        run("/var/lib/dpkg/info/pylo.postrm", "remove")
        if SYSTEMD_RUNS:
            self.assertNotEqual(run("systemctl", "is-active", "pylo_slot.service",
                                    check=False).stdout.strip(), "active")
        else:
            skipped_steps.append("the service's stop before removal")
        self.assert_user_files_kept()

    def step_purge_removes_what_the_packages_made(self):
        # kest keeps nothing to purge after its removal, pylo its service's state.
        self.assertEqual(package_state("kest"), "not-installed")
        self.assertEqual(package_state("pylo"), "config-files")
        apt("purge", "pylo")
        self.assertFalse(known_to_dpkg("pylo") or known_to_dpkg("kest"))
        self.assertFalse(group_exists(), "the group the package made is gone")
        self.assertFalse(os.path.exists(STATE))
        self.assertFalse(os.path.lexists(ENABLED_LINK))
        leftovers = [os.path.join(folder, name)
                     for folder, _, names in os.walk("/etc/systemd/system")
                     for name in names if name.startswith("pylo_slot")]
        self.assertEqual(leftovers, [])
        for path in (UNIT, "/usr/bin/kest", "/usr/lib/kest", "/usr/share/doc/pylo"):
            self.assertFalse(os.path.exists(path), path)
        self.assert_user_files_kept()

    def step_purge_keeps_a_group_it_did_not_make(self):
        run("groupadd", "--system", "pylo")
        try:
            run("dpkg", "-i", self.current["pylo"])
            self.assertFalse(os.path.exists(os.path.join(STATE, "group-created")))
            run("dpkg", "--purge", "pylo")
            self.assertTrue(group_exists(), "the administrator's group stays")
        finally:
            run("groupdel", "pylo", check=False)

    def test_packages_from_build_to_purge(self):
        for step in ("packages_hold_what_they_should", "lintian_finds_no_errors",
                     "install_the_lower_version",
                     "upgrade_keeps_the_users_files_and_the_group", "installed_files",
                     "installed_daemon_filters_in_a_namespace",
                     "removal_stops_the_daemon_and_leaves_no_hook",
                     "purge_removes_what_the_packages_made",
                     "purge_keeps_a_group_it_did_not_make"):
            # Each step needs the ones before it: the first failure ends the sequence.
            started = time.monotonic()
            getattr(self, "step_" + step)()
            print("\n%s: %.1f s" % (step, time.monotonic() - started), end="")

    # Helpers.

    def assert_user_files_kept(self):
        for name, data in self.user_files.items():
            with open(os.path.join(self.user_folder, name), "rb") as file:
                self.assertEqual(file.read(), data, name)

    def daemon_log(self):
        with open(os.path.join(self.scratch, "pylo.log")) as log:
            return log.read()

    def listen(self, port):
        def make():
            listener = socket.socket()
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((ADDR_B, port))
            listener.listen(16)
            return listener
        listener = e2e.Namespace.call(NS_B, make)

        def serve():
            while True:
                try:
                    client, _ = listener.accept()
                except OSError:
                    return  # closed at the test's end
                try:
                    client.sendall(b"hello")
                except OSError:
                    pass
                client.close()
        threading.Thread(target=serve, daemon=True).start()
        return listener

    def connect(self, port):
        def attempt():
            s = socket.socket()
            s.settimeout(1.0)
            try:
                s.connect((ADDR_B, port))
                return s.recv(16)
            except OSError:
                return None
            finally:
                s.close()
        return e2e.Namespace.call(NS_A, attempt)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("needs root: skipped")
        sys.exit(SKIP)
    SOURCE, fallback_build, VERSION = sys.argv[1:4]
    del sys.argv[1:4]
    # Debian orders "1.2~old" before "1.2": the same packages, a lower version.
    LOWER = VERSION + "~old"
    release = os.path.join(SOURCE, "build", "release")
    BUILD = os.environ.get("PYLO_PACKAGE_BUILD") or (
        release if os.path.exists(os.path.join(release, "build.ninja")) else fallback_build)
    print("packaging the build in " + BUILD)
    if any(known_to_dpkg(name) for name in ("pylo", "kest")) or group_exists():
        print("pylo or kest is installed, or the group pylo exists: this machine is not one "
              "to test packages on; skipped")
        sys.exit(SKIP)
    if not all(shutil.which(tool) for tool in ("apt-get", "setpriv", "nsenter")):
        print("no apt-get, setpriv or nsenter: skipped")
        sys.exit(SKIP)
    unittest.main(verbosity=2)
