// Answers Kelvane's requests, which arrive through the native-messaging host
// "com.orvesta.kelvane". It reads only the address and title of the active tab of the last
// focused window, and tells when a window of this browser last gained focus (so that with two
// browsers or profiles running, Kelvane talks to the one in use); it has no content scripts and
// no host permissions, so no page content is ever read. Anything else gets a null reply.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HOST = "com.orvesta.kelvane";
const ANY_WINDOW = "0xffffffff";
const OPEN_URL_SUFFIX = ",," + ANY_WINDOW + ",0";
const ACTIVATE_ITEM = ANY_WINDOW + ",0x1";
const FOCUS_TIME_TOPIC = "Kelvane_FocusTime";
const MAX_TEXT = 2048;          // a reply must stay well under the host's message cap
const RETRY_MIN_MS = 1000;
const RETRY_MAX_MS = 60000;

let port = null;
let retryMs = RETRY_MIN_MS;
let retryTimer = null;
// When a window of this browser last gained focus, in milliseconds since 1970; 0 for never.
let lastFocusTime = 0;

function connect() {
  if (port || retryTimer) return;
  try {
    port = api.runtime.connectNative(HOST);
  } catch (e) {
    port = null;
    scheduleRetry();
    return;
  }
  const p = port;
  p.onMessage.addListener((msg) => {
    retryMs = RETRY_MIN_MS;
    answer(msg).then((reply) => {
      if (port === p) p.postMessage({ id: msg.id, reply });
    }, () => {
      if (port === p) p.postMessage({ id: msg.id, reply: null });
    });
  });
  p.onDisconnect.addListener(() => {
    if (port === p) port = null;
    scheduleRetry();
  });
}

// The host died or was never there: try again, backing off, so a restarted host is found.
function scheduleRetry() {
  if (retryTimer) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, retryMs);
  retryMs = Math.min(retryMs * 2, RETRY_MAX_MS);
}

function isRequest(msg) {
  return msg !== null && typeof msg === "object" && Number.isSafeInteger(msg.id) &&
         typeof msg.topic === "string" && typeof msg.item === "string";
}

async function answer(msg) {
  if (!isRequest(msg)) return null;
  switch (msg.topic) {
    case "WWW_GetWindowInfo":
      return msg.item === ANY_WINDOW ? windowInfo() : null;
    case "WWW_OpenURL":
      return msg.item.endsWith(OPEN_URL_SUFFIX)
        ? openUrl(msg.item.slice(0, -OPEN_URL_SUFFIX.length)) : null;
    case "WWW_Activate":
      return msg.item === ACTIVATE_ITEM ? activate() : null;
    case FOCUS_TIME_TOPIC:
      return msg.item === ANY_WINDOW ? String(lastFocusTime) : null;
    default:
      return null;
  }
}

async function lastWindow(populate) {
  try {
    return await api.windows.getLastFocused({ populate, windowTypes: ["normal"] });
  } catch (e) {
    const all = await api.windows.getAll({ populate, windowTypes: ["normal"] });
    return all.length ? all[0] : null;
  }
}

function quoted(text) {
  return '"' + String(text).slice(0, MAX_TEXT).replaceAll('"', '""') + '"';
}

// The reply list Kelvane parses: quoted address, comma, quoted title.
async function windowInfo() {
  const win = await lastWindow(true);
  const tab = win && win.tabs ? win.tabs.find((t) => t.active) : null;
  if (!tab) return null;
  return quoted(tab.url || tab.pendingUrl || "") + "," + quoted(tab.title || "");
}

function windowId(win) {
  return "0x" + (win.id >>> 0).toString(16).padStart(8, "0");
}

// Only web addresses: never script, file, extension or browser-internal pages.
async function openUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch (e) {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  const win = await lastWindow(false);
  if (!win) {
    return windowId(await api.windows.create({ url: url.href, focused: true }));
  }
  await api.tabs.create({ windowId: win.id, url: url.href, active: true });
  await focus(win);
  return windowId(win);
}

async function focus(win) {
  const update = { focused: true };
  if (win.state === "minimized") update.state = "normal";
  await api.windows.update(win.id, update);
}

async function activate() {
  const win = await lastWindow(false);
  if (!win) return windowId(await api.windows.create({ focused: true }));
  await focus(win);
  return windowId(win);
}

api.windows.onFocusChanged.addListener((id) => {
  if (id !== api.windows.WINDOW_ID_NONE) lastFocusTime = Date.now();
});

// A worker woken while one of its windows has focus starts with that focus.
async function noteFocusedWindow() {
  try {
    const win = await api.windows.getLastFocused({ windowTypes: ["normal"] });
    if (win && win.focused && lastFocusTime === 0) lastFocusTime = Date.now();
  } catch (e) {
    // No window yet: the first one to gain focus sets the time.
  }
}

// A service worker may be stopped and woken again; every wake-up makes sure the link stands.
api.runtime.onStartup.addListener(connect);
api.runtime.onInstalled.addListener(connect);
api.alarms.create("kelvane-link", { periodInMinutes: 1 });
api.alarms.onAlarm.addListener(connect);
noteFocusedWindow();
connect();
