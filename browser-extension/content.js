// Finds login forms (a password field, and the user-name field before it) in this frame, also
// those the page adds later, and puts a small Kelvane button into each password field. A click on
// it, the popup or the keyboard shortcut asks the extension for the page's logins, or in a sign-up
// form offers a new password; nothing is ever filled without such a request. After a login form is sent, the extension may offer to
// keep the login. Runs in every frame; a frame of another origin gets its own copy, which fills
// only for its own origin.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const MARK = "kelvaneFill";

function userFieldFor(password) {
  const scope = password.form || document;
  const fields = Array.from(scope.querySelectorAll(
    "input[type=text], input[type=email], input:not([type]), input[autocomplete=username]"));
  const before = fields.filter((f) => f.compareDocumentPosition(password) & Node.DOCUMENT_POSITION_FOLLOWING);
  return before.length ? before[before.length - 1] : null;
}

function passwordFields() {
  return Array.from(document.querySelectorAll("input[type=password]"));
}

// The fields of a sign-up form that take its new password: those marked for one, else both of a
// form with two password fields (the password and its confirmation). Empty for a login form.
function newPasswordFields(form) {
  if (!form) return [];
  const fields = Array.from(form.querySelectorAll("input[type=password]"));
  const marked = fields.filter((f) => (f.getAttribute("autocomplete") || "").split(/\s+/).includes("new-password"));
  if (marked.length) return marked;
  return fields.length === 2 ? fields : [];
}

function addButton(password) {
  if (password.dataset[MARK]) return;
  password.dataset[MARK] = "1";
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = "K";
  button.title = "Fill from Kelvane";
  button.className = "kelvane-fill-button";
  button.setAttribute("style", "position:absolute;z-index:2147483647;width:18px;height:18px;padding:0;" +
                      "font:bold 11px sans-serif;border:1px solid #357;border-radius:3px;background:#eef;cursor:pointer");
  const place = () => {
    const r = password.getBoundingClientRect();
    button.style.left = (window.scrollX + r.right - 21) + "px";
    button.style.top = (window.scrollY + r.top + (r.height - 18) / 2) + "px";
  };
  place();
  button.addEventListener("click", (e) => {
    e.preventDefault();
    if (e.isTrusted) requestFill(password);
  });
  document.body.appendChild(button);
  new ResizeObserver(place).observe(password);
  const form = password.form;
  if (form) {
    submissionPort();
    form.addEventListener("submit", () => noteSubmitted(password), true);
    // What the form holds goes to the background as it is typed: the page may be left before a
    // message sent on submission gets out.
    form.addEventListener("input", () => noteDraft(password), true);
    form.addEventListener("change", () => noteDraft(password), true);
  }
}

function noteDraft(password) {
  const user = userFieldFor(password);
  if (!password.value) return;
  api.runtime.sendMessage({ type: "login-draft", account: user ? user.value : "", password: password.value })
    .catch(() => {});
}

// A sent form's login goes out on a port opened beforehand: a message that still had to open its
// channel while the page was being left was lost now and then.
let submissions = null;
function submissionPort() {
  if (!submissions) {
    submissions = api.runtime.connect({ name: "kelvane-submitted" });
    submissions.onDisconnect.addListener(() => { submissions = null; });
  }
  return submissions;
}

function scan() {
  passwordFields().forEach(addButton);
}

function setValue(field, value) {
  if (!field) return;
  field.focus();
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.dispatchEvent(new Event("change", { bubbles: true }));
}

// A short list beside the field; each line is a description and an account, never a password.
function choose(anchor, logins) {
  return new Promise((resolve) => {
    const list = document.createElement("div");
    list.className = "kelvane-chooser";
    const r = anchor.getBoundingClientRect();
    list.setAttribute("style", "position:absolute;z-index:2147483647;background:#fff;border:1px solid #357;" +
                      "font:13px sans-serif;box-shadow:0 2px 6px #0004;left:" + (window.scrollX + r.left) + "px;top:" +
                      (window.scrollY + r.bottom + 2) + "px");
    for (const login of logins) {
      const item = document.createElement("div");
      item.className = "kelvane-choice";
      item.textContent = login.text || login.description + " \u2014 " + login.account;
      item.setAttribute("style", "padding:4px 8px;cursor:pointer");
      item.addEventListener("click", (e) => {
        if (!e.isTrusted) return;
        list.remove();
        resolve(login);
      });
      list.appendChild(item);
    }
    document.body.appendChild(list);
  });
}

function notice(text) {
  const bar = document.createElement("div");
  bar.className = "kelvane-notice";
  bar.textContent = text;
  bar.setAttribute("style", "position:fixed;z-index:2147483647;right:8px;top:8px;background:#eef;" +
                   "border:1px solid #357;padding:6px 10px;font:13px sans-serif");
  document.body.appendChild(bar);
  setTimeout(() => bar.remove(), 4000);
}

// A sign-up form offers a new password from Kelvane's generator, made as the user set it there,
// and puts it into every field for the new password.
async function offerNewPassword(password, fields) {
  await choose(password, [{ text: "A new password from Kelvane" }]);
  const answer = await api.runtime.sendMessage({ type: "generate" });
  if (!answer || !answer.password) {
    notice(answer && answer.error ? answer.error : "Kelvane did not answer.");
    return;
  }
  for (const field of fields) setValue(field, answer.password);
}

async function requestFill(password) {
  password = password || passwordFields()[0];
  if (!password) return;
  const newFields = newPasswordFields(password.form);
  if (newFields.includes(password)) {
    await offerNewPassword(password, newFields);
    return;
  }
  const answer = await api.runtime.sendMessage({ type: "logins", page: location.href });
  if (!answer || answer.error) {
    notice(answer && answer.error ? answer.error : "Kelvane did not answer.");
    return;
  }
  if (!answer.logins.length) {
    notice("Kelvane has no login for this site.");
    return;
  }
  const login = answer.logins.length === 1 ? answer.logins[0] : await choose(password, answer.logins);
  const filled = await api.runtime.sendMessage({ type: "fill", page: location.href, entry: login.entry });
  if (!filled || !filled.login) {
    notice(filled && filled.error ? filled.error : "Kelvane did not fill this login.");
    return;
  }
  setValue(userFieldFor(password), filled.login.account);
  setValue(password, filled.login.password);
}

function noteSubmitted(password) {
  const user = userFieldFor(password);
  if (!password.value) return;
  submissionPort().postMessage({ type: "submitted", account: user ? user.value : "", password: password.value });
}

api.runtime.onMessage.addListener((msg) => {
  if (msg && msg.type === "fill-request" && passwordFields().length) requestFill(null);
  if (msg && msg.type === "offer-save" && window === window.top) offerSave(msg);
});

// After a login form was sent, the next page of the tab offers to keep the login in Kelvane,
// which asks again before it writes. The page asks when it starts, and the background tells it
// once the page has loaded: whichever comes first shows the offer.
let offered = false;
function offerSave(pending) {
  if (offered || !pending || !pending.site) return;
  offered = true;
  const bar = document.createElement("div");
  bar.className = "kelvane-save-offer";
  bar.setAttribute("style", "position:fixed;z-index:2147483647;right:8px;top:8px;background:#eef;" +
                   "border:1px solid #357;padding:6px 10px;font:13px sans-serif");
  bar.textContent = "Keep the login \u201c" + pending.account + "\u201d for " + pending.site + " in Kelvane? ";
  const save = document.createElement("button");
  save.textContent = "Save";
  save.className = "kelvane-save";
  save.addEventListener("click", async (e) => {
    if (!e.isTrusted) return;
    bar.remove();
    const reply = await api.runtime.sendMessage({ type: "save" });
    notice(reply && reply.saved ? "Kelvane keeps the login." : (reply && reply.error) || "Kelvane did not keep it.");
  });
  const later = document.createElement("button");
  later.textContent = "Not now";
  later.addEventListener("click", () => {
    bar.remove();
    api.runtime.sendMessage({ type: "forget-save" });
  });
  bar.append(save, later);
  document.body.appendChild(bar);
}

if (window === window.top) api.runtime.sendMessage({ type: "pending-save" }).then(offerSave, () => {});
new MutationObserver(scan).observe(document.documentElement, { childList: true, subtree: true });
scan();
