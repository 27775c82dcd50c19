"use strict";
const api = globalThis.browser ?? globalThis.chrome;
document.getElementById("fill").addEventListener("click", () => {
  api.runtime.sendMessage({ type: "popup-fill" });
  window.close();
});
