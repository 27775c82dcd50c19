// Answers Kelvane's requests, which arrive through the native-messaging host
// "com.orvesta.kelvane". It reads only the address and title of the active tab of the last
// focused window, and tells when a window of this browser last gained focus (so that with two
// browsers or profiles running, Kelvane talks to the one in use). Anything else gets a null
// reply. Below that, the filling: the content script's requests carried to Kelvane, boxed.
"use strict";

// Boxes compatible with libsodium's crypto_box (X25519, XSalsa20-Poly1305), from Debian's
// node-tweetnacl, copied beside this file by the build. Firefox loads it before this script.
if (typeof nacl === "undefined") importScripts("nacl-fast.min.js");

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
    if (msg && typeof msg === "object" && "kelvane" in msg) {
      fromKelvane(msg);
      return;
    }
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

// -- Filling ------------------------------------------------------------------------------------
// Requests to Kelvane travel through the host as {"seq", "kelvane"}. The first one pairs: this
// browser profile's own key pair, made here and kept in its local storage, and Kelvane's key for
// it, given once the user approved in Kelvane. Every later request is a box from our key to
// Kelvane's with a counter that only grows; an answer that does not open, or names another
// counter, is thrown away. See docs/browser-link.md.

const REQUEST_TIMEOUT_MS = 120000;  // the user may take a while to answer Kelvane's question
let nextSeq = 1;
const waiting = new Map();

function fromKelvane(msg) {
  const pending = waiting.get(msg.seq);
  if (!pending) return;
  waiting.delete(msg.seq);
  clearTimeout(pending.timer);
  pending.resolve(msg.kelvane);
}

function toKelvane(body) {
  connect();
  if (!port) return Promise.resolve({ offline: true });
  const seq = nextSeq++;
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      waiting.delete(seq);
      resolve({ offline: true });
    }, REQUEST_TIMEOUT_MS);
    waiting.set(seq, { resolve, timer });
    port.postMessage({ seq, kelvane: body });
  });
}

function toBase64(bytes) {
  let text = "";
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

async function keys() {
  const stored = await api.storage.local.get(["secretKey", "association", "kelvaneKey", "counter"]);
  if (!stored.secretKey) {
    const pair = nacl.box.keyPair();
    stored.secretKey = toBase64(pair.secretKey);
    await api.storage.local.set({ secretKey: stored.secretKey });
  }
  return stored;
}

function profileName() {
  return api.runtime.getURL("").startsWith("moz-extension:") ? "Firefox profile" : "Chromium profile";
}

async function pair(stored) {
  const pairKey = nacl.box.keyPair.fromSecretKey(fromBase64(stored.secretKey)).publicKey;
  const browserName = api.runtime.getURL("").startsWith("moz-extension:") ? "Firefox" : "Chromium";
  const answer = await toKelvane({ pair: { key: toBase64(pairKey), browser: browserName, profile: profileName() } });
  if (!answer || !answer.paired) return answer;
  await api.storage.local.set({ association: answer.paired.id, kelvaneKey: answer.paired.key });
  stored.association = answer.paired.id;
  stored.kelvaneKey = answer.paired.key;
  return null;
}

const LOCKED_TEXT = "The Kelvane vault is locked: unlock it in Kelvane, then try again.";

function problem(answer) {
  if (!answer || answer.offline) return "Kelvane is not running.";
  if (answer.locked) return LOCKED_TEXT;
  if (answer.busy) return "Kelvane is waiting for an answer to another question.";
  if (answer.refused && answer.denied) return "Kelvane did not allow this browser.";
  if (answer.refused && answer.noVault) return "Kelvane has no saved vault open.";
  return "Kelvane refused the request.";
}

// One boxed request; the opened answer, or {error}.
async function ask(inner) {
  const stored = await keys();
  if (!stored.association) {
    const refusal = await pair(stored);
    if (refusal) return { error: problem(refusal) };
  }
  const counter = Math.max((stored.counter || 0) + 1, Date.now());
  await api.storage.local.set({ counter });
  const secretKey = fromBase64(stored.secretKey);
  const kelvaneKey = fromBase64(stored.kelvaneKey);
  const nonce = nacl.randomBytes(nacl.box.nonceLength);
  const plain = new TextEncoder().encode(JSON.stringify({ ...inner, counter }));
  const box = nacl.box(plain, nonce, kelvaneKey, secretKey);
  const answer = await toKelvane({ assoc: stored.association, nonce: toBase64(nonce), box: toBase64(box) });
  if (!answer || !answer.box) {
    if (answer && answer.refused) {
      // Revoked, or this profile's keys were never approved: pair again on the next request.
      await api.storage.local.remove(["association", "kelvaneKey"]);
    }
    return { error: problem(answer) };
  }
  const opened = nacl.box.open(fromBase64(answer.box), fromBase64(answer.nonce), kelvaneKey, secretKey);
  if (!opened) return { error: "The answer did not come from Kelvane." };
  const reply = JSON.parse(new TextDecoder().decode(opened));
  if (reply.counter !== counter) return { error: "The answer did not come from Kelvane." };
  return reply;
}

// The page a message comes from, as the browser reports it: the frame's own address.
function senderPage(sender) {
  return sender && sender.url ? sender.url : "";
}

// tab id -> {key, promise}: the login just sent from the tab, kept for its next page's offer
// once Kelvane said it does not know it (the promise gives the login, or null).
const pendingSaves = new Map();

// A frame fills only for the page's own origin: another site's frame inside a page is not where
// the user asked for that site's login.
function foreignFrame(sender) {
  return sender.frameId && sender.tab.url && new URL(senderPage(sender)).origin !== new URL(sender.tab.url).origin;
}

// A login form was sent: Kelvane checks whether it knows the login, and the tab's next page offers
// to keep it. Kept at once as a promise: the next page may ask before Kelvane has answered. The
// same login told twice (by the page and by the browser's navigation) is asked about once, and
// never in two questions at once.
function loginKey(login) {
  return JSON.stringify([login.page, login.account, login.password]);
}

function checked(login) {
  return ask({ op: "check", page: login.page, account: login.account, password: login.password })
    .then((reply) => (reply.known === false ? login : null), () => null);
}

function noteSubmission(tabId, login) {
  const key = loginKey(login);
  const known = pendingSaves.get(tabId);
  if (known && known.key === key) return;
  const promise = known && known.key === null
    ? known.promise.then((earlier) => (earlier && loginKey(earlier) === key ? earlier : checked(login)))
    : checked(login);
  pendingSaves.set(tabId, { key, promise });
}

function pendingLogin(tabId) {
  const pending = pendingSaves.get(tabId);
  return pending ? pending.promise : Promise.resolve(null);
}

// What a frame's login form holds as the user types, kept in the browser's session storage (in
// memory, for this extension only) so that it outlives a worker the browser stopped meanwhile:
// a page being left may not get its last message out, but the browser itself reports a
// navigation that sends a form, and the login sent is then the frame's last draft.
function draftKey(tabId, frameId) {
  return "draft:" + tabId + ":" + frameId;
}

if (api.webNavigation) {
  api.webNavigation.onCommitted.addListener((details) => {
    if (details.tabId < 0) return;
    const key = draftKey(details.tabId, details.frameId);
    const draft = api.storage.session.get(key).then(async (stored) => {
      await api.storage.session.remove(key);
      return stored[key] || null;
    });
    if (details.transitionType !== "form_submit") return;
    // Noted at once, before the draft is read: the next page may ask first.
    const earlier = pendingSaves.get(details.tabId);
    const promise = draft.then((login) => {
      if (!login) return earlier ? earlier.promise : null;
      return earlier && earlier.key === loginKey(login) ? earlier.promise : checked(login);
    });
    pendingSaves.set(details.tabId, { key: null, promise });
  });
  // The tab's next page is there: it offers to keep the login (the page may ask itself first).
  api.webNavigation.onCompleted.addListener((details) => {
    if (details.frameId !== 0 || !pendingSaves.has(details.tabId)) return;
    pendingLogin(details.tabId).then((login) => {
      if (!login) return;
      api.tabs.sendMessage(details.tabId, { type: "offer-save", ...offerOf(login) }, { frameId: 0 }).catch(() => {});
    });
  });
}
// A closed tab's drafts go with it.
api.tabs.onRemoved.addListener(async (tabId) => {
  pendingSaves.delete(tabId);
  const prefix = "draft:" + tabId + ":";
  const stored = await api.storage.session.get(null);
  await api.storage.session.remove(Object.keys(stored).filter((key) => key.startsWith(prefix)));
});

function offerOf(login) {
  return login ? { account: login.account, site: new URL(login.page).host } : {};
}

api.runtime.onConnect.addListener((submissions) => {
  const sender = submissions.sender;
  if (submissions.name !== "kelvane-submitted" || !sender || !sender.tab) return;
  submissions.onMessage.addListener((msg) => {
    if (!msg || msg.type !== "submitted" || typeof msg.password !== "string" || foreignFrame(sender)) return;
    noteSubmission(sender.tab.id, { page: senderPage(sender), account: String(msg.account), password: msg.password });
  });
});

api.runtime.onMessage.addListener((msg, sender, sendResponse) => {
  if (!msg || typeof msg !== "object" || !sender.tab) return false;
  const page = senderPage(sender);
  if (foreignFrame(sender)) {
    sendResponse({ error: "Kelvane fills only frames of the page's own site." });
    return false;
  }
  let work;
  if (msg.type === "logins") {
    work = ask({ op: "logins", page });
  } else if (msg.type === "fill" && typeof msg.entry === "string") {
    work = ask({ op: "fill", page, entry: msg.entry }).then((reply) => {
      if (reply.login) return reply;
      if (reply.denied) return { error: "Kelvane did not allow this fill." };
      return reply.error ? reply : { error: "Kelvane has no such login for this page any more." };
    });
  } else if (msg.type === "generate") {
    work = ask({ op: "generate", page }).then((reply) => {
      if (typeof reply.generated === "string") return { password: reply.generated };
      if (reply.noPassword) return { error: "Kelvane's password generator made no password: " + reply.noPassword };
      return reply.error ? reply : { error: "Kelvane made no password." };
    });
  } else if (msg.type === "login-draft" && typeof msg.password === "string") {
    const draft = { page, account: String(msg.account), password: msg.password };
    work = api.storage.session.set({ [draftKey(sender.tab.id, sender.frameId)]: draft }).then(() => ({}));
  } else if (msg.type === "pending-save") {
    work = pendingLogin(sender.tab.id).then(offerOf);
  } else if (msg.type === "save") {
    const waitingSave = pendingLogin(sender.tab.id);
    pendingSaves.delete(sender.tab.id);
    work = waitingSave.then((pending) => (pending
      ? ask({ op: "save", page: pending.page, account: pending.account, password: pending.password }) : {}));
  } else if (msg.type === "forget-save") {
    pendingSaves.delete(sender.tab.id);
    work = Promise.resolve({});
  } else {
    return false;
  }
  work.then(sendResponse, () => sendResponse({ error: "Kelvane did not answer." }));
  return true;
});

// The keyboard shortcut and the popup's button ask the active tab's frames to fill.
async function fillActiveTab() {
  const [tab] = await api.tabs.query({ active: true, lastFocusedWindow: true });
  if (tab) api.tabs.sendMessage(tab.id, { type: "fill-request" }).catch(() => {});
}
if (api.commands) api.commands.onCommand.addListener((name) => { if (name === "fill-login") fillActiveTab(); });
api.runtime.onMessage.addListener((msg, sender) => {
  if (msg && msg.type === "popup-fill" && !sender.tab) fillActiveTab();
});
