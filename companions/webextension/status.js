"use strict";
// Shows whether Zarvo's native host answered, so a user can tell why downloads stay in the browser.
(async () => {
  const api = typeof chrome !== "undefined" && chrome.downloads && chrome.downloads.onDeterminingFilename ? chrome : browser;
  const state = document.getElementById("state");
  try {
    const answer = await api.runtime.sendMessage({ type: "status" });
    state.textContent = answer && answer.ready ? "connected" : "not found (is Zarvo installed?)";
  } catch (e) {
    state.textContent = "not found (is Zarvo installed?)";
  }
})();
