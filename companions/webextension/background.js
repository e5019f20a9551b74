// Zarvo browser extension: hands downloads of the file types Zarvo handles, and links picked
// from the context menu, over to Zarvo through its native-messaging host.
//
// One source for Firefox (background script, downloads.onCreated) and Chromium (service
// worker, downloads.onDeterminingFilename). Nothing is taken over until the host has answered
// a hello: a download cancelled without a host that takes it would be lost.

"use strict";

// Chromium: chrome.* (its newer browser.* alias drops native-port messages); Firefox: browser.*.
const api =
  typeof chrome !== "undefined" && chrome.downloads && chrome.downloads.onDeterminingFilename ? chrome : browser;
const HOST_NAME = "org.zarvo.native_host";
const MENU_ID = "zarvo-download-link";
// How long a download waits for the host's answer before the browser keeps it.
const ANSWER_TIMEOUT_MS = 30000;
// Pause before the next hello after a failure, growing up to the longest.
const RETRY_FIRST_MS = 1000;
const RETRY_LONGEST_MS = 60000;
// The method of each address the browser requested lately: a download answered to a POST
// cannot be fetched again, so it stays with the browser.
const REQUEST_MEMORY_MS = 120000;
const REQUEST_MEMORY_SIZE = 500;
// Firefox may report a download before the request that started it: how long to wait for it.
const REQUEST_WAIT_MS = 2000;

let port = null;
let nextId = 1;
const pending = new Map(); // request id -> { resolve, timer }
// The host's answer to the last hello; null while none has been answered.
let hostInfo = null;
let retryDelay = RETRY_FIRST_MS;
let retryTimer = null;
const requests = new Map(); // address -> { method, at }
const requestWaiters = new Map(); // address -> [resolve]

// ---- the port to the host ----

function failPending() {
  for (const { resolve, timer } of pending.values()) {
    clearTimeout(timer);
    resolve(null);
  }
  pending.clear();
}

// The port broke or the host answered nonsense: forget the host and ask again later.
function hostFailed() {
  hostInfo = null;
  if (port) {
    const old = port;
    port = null;
    try {
      old.disconnect();
    } catch (e) {
      // already gone
    }
  }
  failPending();
  if (retryTimer === null) {
    retryTimer = setTimeout(() => {
      retryTimer = null;
      sayHello();
    }, retryDelay);
    retryDelay = Math.min(retryDelay * 2, RETRY_LONGEST_MS);
  }
}

function onHostMessage(message) {
  if (!message || typeof message !== "object" || message.v !== 1) return;
  const waiting = pending.get(message.id);
  if (!waiting) return;
  pending.delete(message.id);
  clearTimeout(waiting.timer);
  waiting.resolve(message);
}

function connect() {
  if (port) return port;
  try {
    port = api.runtime.connectNative(HOST_NAME);
  } catch (e) {
    port = null;
    return null;
  }
  const thisPort = port;
  thisPort.onMessage.addListener(onHostMessage);
  thisPort.onDisconnect.addListener(() => {
    // Reading lastError keeps Chromium from reporting it as unchecked.
    void api.runtime.lastError;
    if (port === thisPort) hostFailed();
  });
  return port;
}

// Sends one request and resolves with the host's answer, or null when there is none.
function request(body) {
  const p = connect();
  if (!p) {
    hostFailed();
    return Promise.resolve(null);
  }
  const id = nextId++;
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      pending.delete(id);
      resolve(null);
      hostFailed();
    }, ANSWER_TIMEOUT_MS);
    pending.set(id, { resolve, timer });
    try {
      p.postMessage(Object.assign({ v: 1, id }, body));
    } catch (e) {
      pending.delete(id);
      clearTimeout(timer);
      resolve(null);
      hostFailed();
    }
  });
}

function stringList(value) {
  return Array.isArray(value) ? value.filter((s) => typeof s === "string") : [];
}

// Asks at once instead of at the next retry: something wants the host now (a download, or the
// status page a user opens after installing Zarvo).
function helloNow() {
  if (port) return; // a hello or a request is under way; its failure asks again
  if (retryTimer !== null) {
    clearTimeout(retryTimer);
    retryTimer = null;
  }
  sayHello();
}

async function sayHello() {
  const answer = await request({ type: "hello" });
  if (!answer || answer.type !== "hello") {
    if (answer) hostFailed();
    return;
  }
  const notice = stringList(answer.notice);
  hostInfo = {
    extensionMasks: stringList(answer.extensions).map(maskToRegExp),
    mimeTypes: new Set(stringList(answer.mimeTypes).map((m) => m.toLowerCase())),
    menuCaption: typeof answer.menuCaption === "string" ? answer.menuCaption : "",
    notice: notice.length ? notice : ["URL sent to Zarvo.", "Click 'Back' to go back and keep browsing."],
  };
  retryDelay = RETRY_FIRST_MS;
  updateMenu();
}

// Whether the host answered a hello (the status page and the tests ask).
function isReady() {
  return hostInfo !== null;
}

// ---- which downloads are Zarvo's ----

// An extension mask of the host's list ("zip", "r0*") as a whole-name pattern: "*" any run
// of characters, "?" one character, case ignored.
function maskToRegExp(mask) {
  const body = mask
    .toLowerCase()
    .split("")
    .map((c) => (c === "*" ? ".*" : c === "?" ? "." : c.replace(/[.+^${}()|[\]\\]/g, "\\$&")))
    .join("");
  return new RegExp("^" + body + "$");
}

function baseName(path) {
  return String(path || "").split(/[/\\]/).pop();
}

function extensionOf(name) {
  const base = baseName(name);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : "";
}

function urlFileName(address) {
  try {
    return decodeURIComponent(baseName(new URL(address).pathname));
  } catch (e) {
    return "";
  }
}

function plainMime(mime) {
  return String(mime || "").split(";")[0].trim().toLowerCase();
}

function isFetchable(address) {
  return /^(https?|ftp):/i.test(String(address || ""));
}

function recordRequest(details) {
  requests.delete(details.url);
  requests.set(details.url, { method: details.method, at: Date.now() });
  if (requests.size > REQUEST_MEMORY_SIZE) requests.delete(requests.keys().next().value);
  const waiting = requestWaiters.get(details.url);
  if (waiting) {
    requestWaiters.delete(details.url);
    waiting.forEach((resolve) => resolve());
  }
}

function knownMethod(address) {
  const seen = requests.get(address);
  return seen && Date.now() - seen.at < REQUEST_MEMORY_MS ? seen.method : null;
}

// The method the browser used for address; "GET" when no request for it was seen.
async function requestMethod(address) {
  if (!api.webRequest) return "GET";
  if (!knownMethod(address)) {
    await new Promise((resolve) => {
      const waiting = requestWaiters.get(address) || [];
      waiting.push(resolve);
      requestWaiters.set(address, waiting);
      setTimeout(() => {
        const left = (requestWaiters.get(address) || []).filter((r) => r !== resolve);
        if (left.length) requestWaiters.set(address, left);
        else requestWaiters.delete(address);
        resolve();
      }, REQUEST_WAIT_MS);
    });
  }
  return knownMethod(address) || "GET";
}

function isHandled(fileName, mime) {
  const ext = extensionOf(fileName);
  if (ext && hostInfo.extensionMasks.some((re) => re.test(ext))) return true;
  return hostInfo.mimeTypes.has(plainMime(mime));
}

// ---- handing over ----

async function cookiesFor(address, storeId) {
  try {
    const query = { url: address };
    if (storeId) query.storeId = storeId;
    const cookies = await api.cookies.getAll(query);
    return cookies.map((c) => c.name + "=" + c.value).join("; ");
  } catch (e) {
    return "";
  }
}

async function handOver(details, storeId) {
  const message = {
    type: "download",
    url: details.url,
    finalUrl: details.finalUrl || details.url,
    referrer: details.referrer || "",
    fileName: details.fileName || "",
    mime: details.mime || "",
    size: typeof details.size === "number" && details.size > 0 ? details.size : -1,
    cookies: await cookiesFor(details.url, storeId),
    userAgent: navigator.userAgent,
    method: "GET",
  };
  const answer = await request(message);
  return !!(answer && answer.type === "result" && answer.taken === true);
}

// The notice the plug-in painted where the download would have been.
async function showNotice() {
  if (!hostInfo || !api.notifications) return;
  try {
    await api.notifications.create({
      type: "basic",
      iconUrl: api.runtime.getURL("icons/zarvo-128.png"),
      title: "Zarvo",
      message: hostInfo.notice.join("\n"),
    });
  } catch (e) {
    // a browser that shows no notifications still hands the download over
  }
}

async function quietly(promise) {
  try {
    return await promise;
  } catch (e) {
    return undefined;
  }
}

// Zarvo took the address: the browser keeps nothing of its own download. A small file may
// already be complete when the cancel arrives (Firefox then refuses it, Chromium ignores
// it), so a finished file is removed before the entry is erased.
async function dropBrowserDownload(id) {
  await quietly(api.downloads.cancel(id));
  const found = await quietly(api.downloads.search({ id }));
  const item = found && found[0];
  if (item && item.state === "complete" && item.exists !== false) {
    await quietly(api.downloads.removeFile(id));
  }
  await quietly(api.downloads.erase({ id }));
}

function downloadDetails(item, fileName) {
  return {
    url: item.url,
    finalUrl: item.finalUrl || item.url,
    referrer: item.referrer,
    fileName: fileName || urlFileName(item.finalUrl || item.url),
    mime: item.mime,
    size: item.totalBytes > 0 ? item.totalBytes : item.fileSize,
  };
}

// Whether a download the browser started is one to offer to Zarvo.
function wantsDownload(item, fileName) {
  if (!hostInfo) {
    // Ask again, so that a host installed meanwhile is found for the next one.
    helloNow();
    return false;
  }
  if (item.byExtensionId && item.byExtensionId === api.runtime.id) return false;
  const address = item.url;
  const finalAddress = item.finalUrl || item.url;
  if (!isFetchable(address) || !isFetchable(finalAddress)) return false;
  return isHandled(fileName || urlFileName(finalAddress), item.mime);
}

async function offer(item, fileName) {
  const finalAddress = item.finalUrl || item.url;
  if ((await requestMethod(finalAddress)) !== "GET") return false;
  if (finalAddress !== item.url && knownMethod(item.url) && knownMethod(item.url) !== "GET") return false;
  const taken = await handOver(downloadDetails(item, fileName), item.cookieStoreId);
  if (taken) {
    await dropBrowserDownload(item.id);
    await showNotice();
  }
  return taken;
}

// Chromium: the name is known here (from Content-Disposition and the final address), and the
// download waits for suggest() before it writes its file.
function onDeterminingFilename(item, suggest) {
  const fileName = baseName(item.filename);
  if (!wantsDownload(item, fileName)) return false;
  offer(item, fileName).finally(() => {
    try {
      suggest();
    } catch (e) {
      // the download is gone
    }
  });
  return true;
}

// Firefox: the item carries the full target path; after a relocation only the final address.
function onCreated(item) {
  const fileName = baseName(item.filename);
  if (!wantsDownload(item, fileName)) return;
  offer(item, fileName);
}

// ---- the context menu ----

function updateMenu() {
  if (!api.contextMenus || !hostInfo || !hostInfo.menuCaption) return;
  const create = () =>
    api.contextMenus.create({ id: MENU_ID, title: hostInfo.menuCaption, contexts: ["link"] }, () => {
      void api.runtime.lastError;
    });
  const removed = api.contextMenus.removeAll(create);
  if (removed && typeof removed.then === "function") removed.then(() => {}, () => {});
}

// "Download with Zarvo" on a link: the link and the page it is on go to Zarvo.
async function onMenuClicked(info, tab) {
  if (info.menuItemId !== undefined && info.menuItemId !== MENU_ID) return false;
  const address = info.linkUrl;
  if (!hostInfo || !isFetchable(address)) return false;
  const taken = await handOver(
    {
      url: address,
      finalUrl: address,
      referrer: info.pageUrl || (tab && tab.url) || "",
      fileName: urlFileName(address),
      size: -1,
    },
    tab && tab.cookieStoreId,
  );
  if (taken) await showNotice();
  return taken;
}

// ---- start ----

if (api.downloads.onDeterminingFilename) {
  api.downloads.onDeterminingFilename.addListener(onDeterminingFilename);
} else {
  api.downloads.onCreated.addListener(onCreated);
}
if (api.contextMenus) api.contextMenus.onClicked.addListener(onMenuClicked);

if (api.webRequest) {
  api.webRequest.onBeforeRequest.addListener(
    recordRequest,
    { urls: ["<all_urls>"] },
  );
}

// The status page asks whether Zarvo answered.
api.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (sender.id !== api.runtime.id || !message || message.type !== "status") return false;
  if (!isReady()) helloNow();
  sendResponse({ ready: isReady() });
  return false;
});

sayHello();
