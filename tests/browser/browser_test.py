#!/usr/bin/python3
# The browser extension in a real browser (Chromium over the DevTools protocol, Firefox over
# WebDriver BiDi), headless, with zarvo-native-host and a running zarvo (offscreen), against
# a loopback nginx that this test starts:
#   - a click on a link to a .zip hands it to Zarvo once, and the browser keeps no file;
#   - a file the address does not name (a relocation, a Content-Disposition name) gets the
#     browser's name;
#   - a link served only with the session cookie an earlier page set arrives whole;
#   - a page (.html) and a POSTed download stay with the browser;
#   - "Download with Zarvo" hands a link over (the handler is called: headless opens no menu);
#   - without the host manifest the browser downloads by itself, and takes downloads over
#     once Zarvo is installed.
# Everything lives in a temporary folder (home, profiles, download folders); nothing but
# 127.0.0.1 is reachable from the browsers. Exit 77 (skipped) only when a browser cannot start.
import argparse
import asyncio
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

import websockets

SKIPPED = 77
HOST_NAME = "org.zarvo.native_host"
GECKO_ID = "zarvo@zarvo.org"
# Fixed in the Firefox profile so that the test can open the extension's own page.
GECKO_UUID = "6c1f3a52-9d0e-4b7a-8e21-5f4c3d2b1a09"
MENU_ID = "zarvo-download-link"
# Guards against a hang only; nothing is asserted about how long a step takes.
GUARD_SECONDS = 120


# Whether the extension made its link menu entry (updating a missing entry fails).
MENU_QUESTION = f"API.contextMenus.update('{MENU_ID}', {{}}).then(() => true, () => false)"
# Whether the extension's host answered; the background may not listen yet.
STATUS_QUESTION = "API.runtime.sendMessage({type: 'status'}).then(a => !!(a && a.ready), () => false)"


class Failure(Exception):
    pass


class CannotStart(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


async def wait_for(what, probe):
    give_up = time.monotonic() + GUARD_SECONDS
    while True:
        value = await probe()
        if value:
            return value
        if time.monotonic() > give_up:
            raise Failure("gave up waiting for " + what)
        await asyncio.sleep(0.2)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def files_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


# ---- the web site ----

class Site:
    """A loopback nginx with a page of links, a login-protected file and a page download."""

    def __init__(self, root):
        self.root = root
        self.port = free_port()
        self.payloads = {}
        os.makedirs(os.path.join(root, "www", "files"))
        os.makedirs(os.path.join(root, "www", "private"))
        for name, size in (("archive.zip", 70000), ("posted.zip", 3000), ("menu.zip", 5000),
                           ("plain.zip", 4000), ("later.zip", 6000), ("moved.zip", 7000),
                           ("invoice.zip", 8000), ("private/report.zip", 90000)):
            data = bytes((i * 7 + len(name)) % 251 for i in range(size))
            folder = "" if "/" in name else "files/"
            self.payloads[os.path.basename(name)] = data
            with open(os.path.join(root, "www", folder + name), "wb") as out:
                out.write(data)
        # Text, so that no browser sniffs it as a binary (a type Zarvo handles).
        self.payloads["disk.r01"] = b"The first volume of a split archive.\n" * 300
        with open(os.path.join(root, "www", "files", "disk.r01"), "wb") as out:
            out.write(self.payloads["disk.r01"])
        self.payloads["page.html"] = b"<html><body><p>A page saved as a file.</p></body></html>\n"
        with open(os.path.join(root, "www", "files", "page.html"), "wb") as out:
            out.write(self.payloads["page.html"])
        self.write("index.html", """<!DOCTYPE html><html><body>
<a id="zip" href="/files/archive.zip">archive</a>
<a id="page" href="/files/page.html">page</a>
<a id="plain" href="/files/plain.zip">plain</a>
<a id="later" href="/files/later.zip">later</a>
<a id="volume" href="/files/disk.r01">volume</a>
<a id="moved" href="/go/moved">moved</a>
<a id="named" href="/fetch?id=7">named</a>
<form id="post" method="post" action="/files/posted.zip"><input name="q" value="1"></form>
</body></html>""")
        self.write("welcome.html", """<!DOCTYPE html><html><body>
<p>Signed in.</p><a id="private" href="/private/report.zip">report</a>
</body></html>""")
        self.write("login.html", "<!DOCTYPE html><html><body><form>Sign in</form></body></html>")
        conf = os.path.join(root, "nginx.conf")
        temp = os.path.join(root, "nginx-temp")
        os.makedirs(temp)
        with open(conf, "w") as out:
            out.write(f"""
master_process off;
daemon off;
pid {root}/nginx.pid;
error_log {root}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
  # What each request carried, for the checks of what Zarvo sends.
  log_format probe '$request_method $uri "$http_referer" "$http_user_agent" "$http_cookie"';
  access_log {root}/nginx-access.log probe;
  client_body_temp_path {temp}/body;
  proxy_temp_path {temp}/proxy;
  fastcgi_temp_path {temp}/fastcgi;
  uwsgi_temp_path {temp}/uwsgi;
  scgi_temp_path {temp}/scgi;
  types {{ text/html html; application/zip zip; }}
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{self.port};
    root {root}/www;
    # The session cookie, for the protected folder only.
    location = /welcome.html {{ add_header Set-Cookie "session=opensesame; Path=/private"; }}
    # Without the session the protected files are the login page, as sites do.
    location /private/ {{
      if ($cookie_session != "opensesame") {{ rewrite ^ /login.html last; }}
    }}
    location = /files/page.html {{ add_header Content-Disposition "attachment"; }}
    location = /go/moved {{ return 302 /files/moved.zip; }}
    # Only the server's header names this file.
    location = /fetch {{
      alias {root}/www/files/invoice.zip;
      default_type application/octet-stream;
      add_header Content-Disposition 'attachment; filename="invoice.zip"';
    }}
    # A type Zarvo does not handle, under a name one of its masks ("r0*") does.
    location = /files/disk.r01 {{
      types {{ }}
      default_type text/plain;
      add_header Content-Disposition "attachment";
    }}
    # The form posts to a file: answered like a GET.
    location = /files/posted.zip {{ error_page 405 =200 $uri; }}
  }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-c", conf, "-p", root, "-e", f"{root}/nginx-error.log"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        give_up = time.monotonic() + GUARD_SECONDS
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > give_up:
                    raise Failure("nginx did not start: " + open(f"{root}/nginx-error.log").read())
                time.sleep(0.1)

    def write(self, name, text):
        with open(os.path.join(self.root, "www", name), "w") as out:
            out.write(text)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def requests(self, path):
        """The requests for path so far: referrer, user agent and cookies of each."""
        found = []
        with open(os.path.join(self.root, "nginx-access.log")) as log:
            for line in log:
                method, uri, rest = line.rstrip("\n").split(" ", 2)
                referrer, agent, cookie = rest[1:-1].split('" "')
                if uri == path:
                    found.append({"method": method, "referrer": referrer, "userAgent": agent,
                                  "cookie": cookie})
        return found

    def stop(self):
        self.process.terminate()
        self.process.wait()


# ---- the Zarvo side ----

class Zarvo:
    """The running program (offscreen, in the test's home) behind the real native host."""

    def __init__(self, root, program, host_program):
        self.zarvo = program
        self.program = host_program
        self.root = root
        self.downloads = os.path.join(root, "zarvo-downloads")
        self.config = os.path.join(root, "zarvo-config")
        self.records = os.path.join(root, "zarvo-home", "Partial Downloads")
        os.makedirs(self.downloads)
        os.makedirs(self.config)
        self.env = {"ZARVO_HOME": os.path.join(root, "zarvo-home"), "ZARVO_CONFIG_DIR": self.config}
        # Downloads go straight to the folder, without the save dialog or a mirror search.
        with open(os.path.join(self.config, "user.reg"), "w") as out:
            folder = self.downloads.replace("\\", "\\\\").replace('"', '\\"')
            out.write("Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_CURRENT_USER\\Software\\Zarvo\\Options]\n"
                      '"ShowSaveDialog"=dword:00000000\n"SearchMirrors"=dword:00000000\n'
                      f'"DefaultDownloadDirectory"="{folder}"\n\n')

    def start(self, env):
        self.process = start_process([self.zarvo], env, os.path.join(self.root, "zarvo.log"))
        socket_path = os.path.join(env["XDG_RUNTIME_DIR"], "zarvo")
        give_up = time.monotonic() + GUARD_SECONDS
        while not os.path.exists(socket_path):
            if self.process.poll() is not None or time.monotonic() > give_up:
                raise Failure("zarvo did not start; see zarvo.log")
            time.sleep(0.1)

    def stop(self):
        stop_process(self.process)

    def count(self):
        return len(self.stored())

    def offered_records(self, name, link=None):
        # By the file's name or the address (the address may not name the file).
        def matches(r):
            url = r.get("URL", "")
            return (os.path.basename(r.get("LocalFileName", "")) == name or url.endswith("/" + name)
                    or (link is not None and url.endswith(link)))
        return [r for r in self.stored() if matches(r)]

    def stored(self):
        """The download records: URL, Status and LocalFileName of each."""
        records = []
        for name in files_in(self.records):
            if name.endswith(".dat"):
                with open(os.path.join(self.records, name), errors="replace") as f:
                    records.append(dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line))
        return records

    def offered(self, name, link=None):
        return [{"url": r.get("URL")} for r in self.offered_records(name, link)]

    async def arrived(self, name, link=None):
        # A record is stored done just before its file is put in place: both are waited for.
        async def probe():
            done = [r for r in self.offered_records(name, link)
                    if r.get("Status") == "Done" and os.path.isfile(r.get("LocalFileName", ""))]
            return done[0] if done else None
        record = await wait_for(f"Zarvo to finish {name}", probe)
        saved_as = os.path.basename(record["LocalFileName"])
        check(saved_as == name, f"{link or name} was saved as {saved_as!r}, not as {name!r}")
        return read(record["LocalFileName"])


def host_manifest(path, host, chromium_id):
    manifest = {"name": HOST_NAME, "description": "Zarvo", "path": host.program, "type": "stdio"}
    if chromium_id:
        manifest["allowed_origins"] = [f"chrome-extension://{chromium_id}/"]
    else:
        manifest["allowed_extensions"] = [GECKO_ID]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        json.dump(manifest, out)


# ---- talking to the browsers ----

class Connection:
    """A JSON command channel over a WebSocket: commands carry an id, answers echo it."""

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0
        self.waiting = {}
        self.reader = asyncio.ensure_future(self.read())

    async def read(self):
        try:
            async for text in self.ws:
                message = json.loads(text)
                future = self.waiting.pop(message.get("id"), None)
                if future and not future.done():
                    future.set_result(message)
        except websockets.ConnectionClosed:
            pass
        for future in self.waiting.values():
            if not future.done():
                future.set_exception(Failure("the browser closed the connection"))

    async def send(self, message):
        self.next_id += 1
        message["id"] = self.next_id
        future = asyncio.get_running_loop().create_future()
        self.waiting[self.next_id] = future
        await self.ws.send(json.dumps(message))
        return await asyncio.wait_for(future, GUARD_SECONDS)

    async def close(self):
        await self.ws.close()
        self.reader.cancel()


def start_process(command, env, log_path):
    log = open(log_path, "ab")
    try:
        return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)
    except OSError as error:
        raise CannotStart(f"{command[0]}: {error}")
    finally:
        log.close()


def stop_process(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class Chromium:
    PROGRAM = "/usr/lib/chromium/chromium"

    def __init__(self, root, env, extension_zip, chromium_id, host):
        self.root = root
        self.env = env
        self.extension_id = chromium_id
        self.profile = os.path.join(root, "chromium-profile")
        self.download_dir = os.path.join(root, "chromium-downloads")
        self.extension_dir = os.path.join(root, "chromium-extension")
        os.makedirs(os.path.join(self.profile, "Default"))
        os.makedirs(self.download_dir)
        with zipfile.ZipFile(extension_zip) as z:
            z.extractall(self.extension_dir)
        with open(os.path.join(self.profile, "Default", "Preferences"), "w") as out:
            json.dump({"download": {"default_directory": self.download_dir, "prompt_for_download": False,
                                    "directory_upgrade": True},
                       "savefile": {"default_directory": self.download_dir}}, out)
        if host:
            self.install_host(host)

    async def start(self):
        if not os.path.exists(self.PROGRAM):
            raise CannotStart("Chromium is not installed at " + self.PROGRAM)
        command = [self.PROGRAM, "--headless=new", f"--user-data-dir={self.profile}",
                   f"--load-extension={self.extension_dir}",
                   "--disable-features=DisableLoadExtensionCommandLineSwitch",
                   "--remote-debugging-port=0", "--no-first-run", "--no-default-browser-check",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "about:blank"]
        if os.getuid() == 0:
            command.insert(1, "--no-sandbox")
        self.process = start_process(command, self.env, os.path.join(self.root, "chromium.log"))
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        give_up = time.monotonic() + GUARD_SECONDS
        while not os.path.exists(port_file) or len(open(port_file).read().split("\n")) < 2:
            if self.process.poll() is not None or time.monotonic() > give_up:
                raise CannotStart("Chromium did not start; see chromium.log:\n" + self.log_tail())
            await asyncio.sleep(0.1)
        port, path = open(port_file).read().split("\n")[:2]
        self.cdp = Connection(await websockets.connect(f"ws://127.0.0.1:{port}{path}", max_size=None))
        self.worker = None
        self.page = None
        self.status_page = None

    def log_tail(self):
        with open(os.path.join(self.root, "chromium.log"), errors="replace") as log:
            return "".join(log.readlines()[-20:])

    async def command(self, method, params=None, session=None):
        message = {"method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        answer = await self.cdp.send(message)
        if "error" in answer:
            raise Failure(f"{method}: {answer['error']}")
        return answer["result"]

    async def evaluate(self, session, expression):
        result = await self.command("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                         "returnByValue": True, "userGesture": True}, session)
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    async def attach_worker(self):
        prefix = f"chrome-extension://{self.extension_id}/"

        async def find():
            targets = (await self.command("Target.getTargets"))["targetInfos"]
            found = [t for t in targets if t["type"] == "service_worker" and t["url"].startswith(prefix)]
            if not found:
                await self.is_ready()  # a message from the status page starts a stopped worker
            return found[-1] if found else None
        target = await wait_for("the extension's service worker", find)
        session = (await self.command("Target.attachToTarget",
                                      {"targetId": target["targetId"], "flatten": True}))["sessionId"]
        # Attached before its script has run, a worker knows neither chrome.* nor the script.
        await wait_for("the service worker's script", lambda: self.evaluate(
            session, "typeof chrome !== 'undefined' && typeof onMenuClicked === 'function'"))
        self.worker = session

    async def background(self, expression):
        # An idle worker without a host port is stopped by Chromium and started anew later.
        for attempt in range(3):
            try:
                if self.worker is None:
                    await self.attach_worker()
                return await self.evaluate(self.worker, expression)
            except Failure:
                if attempt == 2:
                    raise
                self.worker = None

    async def is_ready(self):
        # Asked from the extension's status page, as a user would look.
        if self.status_page is None:
            url = f"chrome-extension://{self.extension_id}/status.html"
            target = (await self.command("Target.createTarget", {"url": url}))["targetId"]
            session = (await self.command("Target.attachToTarget", {"targetId": target, "flatten": True}))["sessionId"]
            await self.loaded(session, url)
            self.status_page = session
        return await self.evaluate(self.status_page, STATUS_QUESTION.replace("API", "chrome"))

    def install_host(self, host):
        host_manifest(os.path.join(self.profile, "NativeMessagingHosts", HOST_NAME + ".json"), host,
                      self.extension_id)

    async def open(self, url):
        # A fresh tab each time: Chromium asks before a second automatic download from one page.
        if self.page:
            await self.command("Target.closeTarget", {"targetId": self.page[0]})
        target = (await self.command("Target.createTarget", {"url": url}))["targetId"]
        session = (await self.command("Target.attachToTarget", {"targetId": target, "flatten": True}))["sessionId"]
        self.page = (target, session)
        await self.loaded(session, url)

    async def loaded(self, session, url):
        await wait_for(url, lambda: self.evaluate(session, f"location.href === {json.dumps(url)} && "
                                                           "document.readyState === 'complete'"))

    async def run_in_page(self, expression):
        await self.evaluate(self.page[1], expression)

    async def user_agent(self):
        return await self.evaluate(self.page[1], "navigator.userAgent")

    async def downloads(self):
        return json.loads(await self.background("chrome.downloads.search({}).then(JSON.stringify)"))

    async def menu_clicked(self, link, page):
        info = {"menuItemId": MENU_ID, "linkUrl": link, "pageUrl": page}
        return await self.background(f"onMenuClicked({json.dumps(info)})")

    async def has_menu_entry(self):
        return await self.background(MENU_QUESTION.replace("API", "chrome"))

    async def notices_shown(self):
        return len(json.loads(await self.background("chrome.notifications.getAll().then(JSON.stringify)")))

    async def stop(self):
        try:
            await self.command("Browser.close")
        except Exception:
            pass
        await self.cdp.close()
        stop_process(self.process)


class Firefox:
    PROGRAM = "/usr/lib/firefox-esr/firefox-esr"

    def __init__(self, root, env, extension_xpi, host):
        self.root = root
        self.env = env
        self.xpi = extension_xpi
        self.profile = os.path.join(root, "firefox-profile")
        self.download_dir = os.path.join(root, "firefox-downloads")
        os.makedirs(self.profile)
        os.makedirs(self.download_dir)
        prefs = {
            "browser.download.dir": self.download_dir,
            "browser.download.folderList": 2,
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.download.start_downloads_in_tmp_dir": False,
            "browser.download.alwaysOpenPanel": False,
            "browser.download.manager.addToRecentDocs": False,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.page": 0,
            "browser.startup.homepage": "about:blank",
            "browser.newtabpage.enabled": False,
            "browser.aboutwelcome.enabled": False,
            # Nothing but loopback: every other address goes to a proxy that is not there.
            "network.proxy.type": 1,
            "network.proxy.http": "127.0.0.1",
            "network.proxy.http_port": 9,
            "network.proxy.ssl": "127.0.0.1",
            "network.proxy.ssl_port": 9,
            "network.proxy.socks_remote_dns": True,
            "network.proxy.allow_hijacking_localhost": False,
            "network.captive-portal-service.enabled": False,
            "network.connectivity-service.enabled": False,
            "network.trr.mode": 5,
            "network.prefetch-next": False,
            "network.dns.disablePrefetch": True,
            "network.http.speculative-parallel-limit": 0,
            "browser.safebrowsing.malware.enabled": False,
            "browser.safebrowsing.phishing.enabled": False,
            "browser.safebrowsing.downloads.enabled": False,
            "browser.safebrowsing.downloads.remote.enabled": False,
            "browser.safebrowsing.blockedURIs.enabled": False,
            "datareporting.healthreport.uploadEnabled": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.enabled": False,
            "toolkit.telemetry.unified": False,
            "app.update.auto": False,
            "app.normandy.enabled": False,
            "extensions.update.enabled": False,
            "extensions.getAddons.cache.enabled": False,
            "extensions.systemAddon.update.enabled": False,
            "services.settings.server": "http://127.0.0.1:9/",
            "xpinstall.signatures.required": False,
            "extensions.webextensions.uuids": json.dumps({GECKO_ID: GECKO_UUID}),
        }
        with open(os.path.join(self.profile, "user.js"), "w") as out:
            for key, value in prefs.items():
                out.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        if host:
            self.install_host(host)

    def install_host(self, host):
        host_manifest(os.path.join(self.env["HOME"], ".mozilla", "native-messaging-hosts", HOST_NAME + ".json"),
                      host, None)

    async def start(self):
        if not os.path.exists(self.PROGRAM):
            raise CannotStart("Firefox is not installed at " + self.PROGRAM)
        port = free_port()
        self.process = start_process([self.PROGRAM, "--headless", "--no-remote", "--profile", self.profile,
                                      "--remote-debugging-port", str(port), "--remote-allow-system-access"],
                                     dict(self.env, MOZ_CRASHREPORTER_DISABLE="1"),
                                     os.path.join(self.root, "firefox.log"))
        give_up = time.monotonic() + GUARD_SECONDS
        while True:
            try:
                ws = await websockets.connect(f"ws://127.0.0.1:{port}/session", max_size=None)
                break
            except (OSError, websockets.InvalidHandshake):
                if self.process.poll() is not None or time.monotonic() > give_up:
                    raise CannotStart("Firefox did not start; see firefox.log:\n" + self.log_tail())
                await asyncio.sleep(0.2)
        self.bidi = Connection(ws)
        await self.command("session.new", {"capabilities": {}})
        await self.command("webExtension.install", {"extensionData": {"type": "archivePath", "path": self.xpi}})
        tree = await self.command("browsingContext.getTree", {})
        self.page = tree["contexts"][0]["context"]
        # A tab with the extension's own page, from which its API is reachable. Only the
        # browser's own window may open it.
        status_url = f"moz-extension://{GECKO_UUID}/status.html"
        window = (await self.command("browsingContext.getTree", {"moz:scope": "chrome"}))["contexts"][0]["context"]
        await self.evaluate(window, f"gBrowser.addTab({json.dumps(status_url)}, "
                                    "{triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal()}) && 1")

        async def find():
            contexts = (await self.command("browsingContext.getTree", {}))["contexts"]
            return next((c["context"] for c in contexts if c["url"] == status_url), None)
        self.extension_tab = await wait_for("the extension's page", find)

    def log_tail(self):
        with open(os.path.join(self.root, "firefox.log"), errors="replace") as log:
            return "".join(log.readlines()[-20:])

    async def command(self, method, params):
        answer = await self.bidi.send({"method": method, "params": params})
        if answer.get("type") == "error":
            raise Failure(f"{method}: {answer.get('error')}: {answer.get('message')}")
        return answer["result"]

    async def evaluate(self, context, expression):
        result = await self.command("script.evaluate", {"expression": expression, "target": {"context": context},
                                                        "awaitPromise": True, "userActivation": True})
        if result.get("type") == "exception":
            raise Failure(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    async def is_ready(self):
        return await self.evaluate(self.extension_tab, STATUS_QUESTION.replace("API", "browser"))

    async def open(self, url):
        await self.command("browsingContext.navigate", {"context": self.page, "url": url, "wait": "complete"})

    async def run_in_page(self, expression):
        await self.evaluate(self.page, expression)

    async def user_agent(self):
        return await self.evaluate(self.page, "navigator.userAgent")

    async def downloads(self):
        return json.loads(await self.evaluate(self.extension_tab, "browser.downloads.search({}).then(JSON.stringify)"))

    async def has_menu_entry(self):
        return await self.evaluate(self.extension_tab, MENU_QUESTION.replace("API", "browser"))

    async def notices_shown(self):
        return None  # headless Firefox shows no notifications and keeps none

    async def menu_clicked(self, link, page):
        info = {"menuItemId": MENU_ID, "linkUrl": link, "pageUrl": page}
        return await self.evaluate(self.extension_tab, "browser.runtime.getBackgroundPage()"
                                                       f".then(bg => bg.onMenuClicked({json.dumps(info)}))")

    async def stop(self):
        try:
            await self.command("session.end", {})
        except Exception:
            pass
        await self.bidi.close()
        stop_process(self.process)


# ---- the cases ----

def read(path):
    with open(path, "rb") as f:
        return f.read()


async def arrives_in(folder, name):
    path = os.path.join(folder, name)

    async def probe():
        return os.path.exists(path)
    await wait_for(f"{name} in {folder}", probe)
    return read(path)


async def browser_finished(browser, url):
    """Waits until the browser's own download of url is complete and returns its file."""
    async def probe():
        done = [d for d in await browser.downloads() if d["url"] == url and d["state"] == "complete"]
        return done[0] if done else None
    return await wait_for(f"the browser to download {url}", probe)


async def browser_forgot(browser, *urls):
    async def probe():
        return not [d for d in await browser.downloads() if d["url"] in urls or d.get("finalUrl") in urls]
    await wait_for(f"the browser to drop its download of {urls[0]}", probe)


# The links of the index page that Zarvo takes: element, file name, the link's address.
TAKEN_BY_CLICK = (
    ("zip", "archive.zip", "/files/archive.zip"),
    # Taken for its name alone: "r0*" matches, and text/plain is not on the list.
    ("volume", "disk.r01", "/files/disk.r01"),
    # Relocated: Chromium knows both addresses, Firefox only the final one; both know the name.
    ("moved", "moved.zip", "/go/moved"),
    # Named by the server's Content-Disposition only.
    ("named", "invoice.zip", "/fetch?id=7"),
)


async def with_host(browser, site, host):
    await wait_for("the extension to reach the host", browser.is_ready)
    index = site.url("/index.html")

    # A click on a link Zarvo takes: Zarvo fetches it once, the browser keeps nothing.
    for element, name, link in TAKEN_BY_CLICK:
        await browser.open(index)
        await browser.run_in_page(f"document.getElementById('{element}').click()")
        check(await host.arrived(name, link) == site.payloads[name], f"{name} did not arrive whole")
        await browser_forgot(browser, site.url(link), site.url("/files/" + name))
        offers = len(host.offered(name, link))
        check(offers == 1, f"{name} was offered {offers} times")

    # The session an earlier page opened goes with the address; without it the server
    # answers with its login page.
    await browser.open(site.url("/welcome.html"))
    await browser.run_in_page("document.getElementById('private').click()")
    check(await host.arrived("report.zip") == site.payloads["report.zip"],
          "report.zip is not the file (the login page?)")

    # Downloads that stay with the browser: a page saved as a file, and a form's POST answer.
    for element, name, action in (("page", "page.html", "document.getElementById('page').click()"),
                                  ("post", "posted.zip", "document.getElementById('post').submit()")):
        await browser.open(index)
        await browser.run_in_page(action)
        item = await browser_finished(browser, site.url("/files/" + name))
        check(read(item["filename"]) == site.payloads[name], f"{name}: the browser's file is not whole")

    # "Download with Zarvo" on a link. The session cookie of /private is not sent to /files.
    check(await browser.has_menu_entry() is True, "no link menu entry")
    link = site.url("/files/menu.zip")
    check(await browser.menu_clicked(link, index) is True, "the menu handler did not hand the link over")
    check(await host.arrived("menu.zip") == site.payloads["menu.zip"], "menu.zip")
    check(len(host.offered("menu.zip")) == 1, f"menu offers: {host.offered('menu.zip')}")
    # The browser never asked for menu.zip: every request for it is Zarvo's, with the page as
    # referrer, the browser's user agent, and no cookie of /private.
    agent = await browser.user_agent()
    for request in site.requests("/files/menu.zip"):
        check(request["referrer"] == index, f"menu.zip referrer: {request['referrer']!r}")
        check(request["userAgent"] == agent, f"menu.zip user agent: {request['userAgent']!r}")
        check("session" not in request["cookie"], f"cookies of another path went along: {request['cookie']!r}")

    # "URL sent to Zarvo." once for each address taken.
    notices = await browser.notices_shown()
    check(notices in (None, 6), f"{notices} notices for 6 addresses taken")

    # The host saw every request in order, so by now anything wrongly offered is logged.
    check(host.offered("page.html") == [] and host.offered("posted.zip") == [],
          "a download that stays with the browser was offered")
    check(host.count() == 6, f"{host.count()} downloads for 6 addresses taken")
    check(files_in(host.downloads) == ["archive.zip", "disk.r01", "invoice.zip", "menu.zip", "moved.zip",
                                       "report.zip"],
          f"Zarvo's folder: {files_in(host.downloads)}")
    check(files_in(browser.download_dir) == ["page.html", "posted.zip"],
          f"the browser's download folder: {files_in(browser.download_dir)}")


async def without_host(browser, site, host):
    await browser.open(site.url("/index.html"))
    await browser.run_in_page("document.getElementById('plain').click()")
    item = await browser_finished(browser, site.url("/files/plain.zip"))
    check(read(item["filename"]) == site.payloads["plain.zip"], "plain.zip: the browser's file is not whole")
    check(await browser.is_ready() is False, "the extension says a missing host answered")
    check(host.offered("plain.zip") == [], "plain.zip was offered")

    # Zarvo installed while the browser runs: the extension asks again and takes downloads over.
    browser.install_host(host)
    await wait_for("the extension to find the host installed meanwhile", browser.is_ready)
    await browser.open(site.url("/index.html"))
    await browser.run_in_page("document.getElementById('later').click()")
    check(await host.arrived("later.zip") == site.payloads["later.zip"], "later.zip did not arrive whole")
    await browser_forgot(browser, site.url("/files/later.zip"))
    check(files_in(browser.download_dir) == ["plain.zip"], f"the browser's folder: {files_in(browser.download_dir)}")


async def run(args):
    root = tempfile.mkdtemp(prefix="zarvo-browser-")
    ok = False
    try:
        home = os.path.join(root, "home")
        for sub in ("", ".config", ".cache", ".local/share", "runtime"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        os.chmod(os.path.join(home, "runtime"), 0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "DISPLAY", "WAYLAND"))}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"), ZARVO_HOME=os.path.join(root, "zarvo-home"),
                   ZARVO_CONFIG_DIR=os.path.join(root, "zarvo-config"), QT_QPA_PLATFORM="offscreen")
        site = Site(os.path.join(root, "site"))
        host = Zarvo(root, args.zarvo, args.host)
        env.update(host.env)
        host.start(env)
        try:
            for phase, has_host in (("with-host", True), ("without-host", False)):
                folder = os.path.join(root, phase)
                os.makedirs(folder)
                phase_env = dict(env)
                if not has_host:
                    # A fresh home: no host manifest anywhere.
                    phase_env["HOME"] = os.path.join(folder, "home")
                    os.makedirs(phase_env["HOME"])
                if args.browser == "chromium":
                    browser = Chromium(folder, phase_env, args.extension, args.chromium_id, host if has_host else None)
                else:
                    browser = Firefox(folder, phase_env, args.extension, host if has_host else None)
                await browser.start()
                try:
                    if has_host:
                        await with_host(browser, site, host)
                    else:
                        await without_host(browser, site, host)
                finally:
                    await browser.stop()
                print(f"{args.browser} {phase}: passed")
        finally:
            host.stop()
            site.stop()
        ok = True
        return 0
    except CannotStart as error:
        print(f"SKIPPED: {args.browser} cannot start here: {error}")
        ok = True
        return SKIPPED
    except Failure as error:
        print(f"FAILED: {args.browser}: {error}\n(the test's files are kept in {root})")
        return 1
    finally:
        if ok:
            shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", choices=["chromium", "firefox"], required=True)
    parser.add_argument("--extension", required=True, help="the packed extension for that browser")
    parser.add_argument("--ids", required=True, help="EXTENSION_IDS.txt")
    parser.add_argument("--host", required=True, help="the native host program")
    parser.add_argument("--zarvo", required=True, help="the program behind the host")
    args = parser.parse_args()
    args.extension = os.path.abspath(args.extension)
    args.host = os.path.abspath(args.host)
    args.zarvo = os.path.abspath(args.zarvo)
    with open(args.ids) as ids:
        args.chromium_id = dict(line.strip().split("=", 1) for line in ids if "=" in line)["chromium"]
    sys.exit(asyncio.run(run(args)))


if __name__ == "__main__":
    main()
