// The browser caller's page. The call's bytes are UTF-8 both ways; the page
// decodes what arrives as a stream, so a character split across two messages
// is shown whole. The WebSocket's address carries the terminal's size (for
// the remote shell's terminal) and is taken relative to the page, so a
// reverse proxy may put it under any path, and wss:// is used under https.
// xterm.js comes as CommonJS modules (or as one bundle, which loads the same
// way): a small loader fetches each module from "xterm/" once, in order.
#include "vmodem/web_page.h"

namespace fg {

namespace {
constexpr std::string_view kPage = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Ferngate Plus</title>
<link rel="stylesheet" href="xterm/xterm.css">
<style>
body { background: #202020; color: #c0c0c0; font-family: sans-serif; margin: 1em; }
#screen { display: inline-block; padding: 4px; background: #000; }
#status { margin-top: 0.5em; }
button { margin-left: 1em; }
</style>
</head>
<body>
<div id="screen"></div>
<div id="status"><span id="state">Calling...</span><button id="again" hidden>Call again</button></div>
<script>
"use strict";
const xtermModules = {};
function xtermRequire(path) {
    if (xtermModules[path]) return xtermModules[path].exports;
    const req = new XMLHttpRequest();
    req.open("GET", "xterm/" + path + ".js", false);
    req.send();
    if (req.status !== 200) throw new Error("xterm/" + path + ".js: " + req.status);
    const module = {exports: {}};
    xtermModules[path] = module;
    const dir = path.includes("/") ? path.slice(0, path.lastIndexOf("/") + 1) : "";
    const local = function (name) {
        const parts = (name.startsWith(".") ? dir + name : name).split("/");
        const out = [];
        for (const p of parts) {
            if (p === "..") out.pop(); else if (p !== "." && p !== "") out.push(p);
        }
        return xtermRequire(out.join("/").replace(/\.js$/, ""));
    };
    new Function("exports", "require", "module", req.responseText)(module.exports, local, module);
    return module.exports;
}
const Terminal = xtermRequire("xterm");
const term = new Terminal({cols: 80, rows: 25, cursorBlink: true, scrollback: 500,
                           fontFamily: "monospace", fontSize: 16});
term.open(document.getElementById("screen"));
term.focus();
const state = document.getElementById("state");
const again = document.getElementById("again");
let ws = null;
function onKeys(f) { if (term.onData) term.onData(f); else term.on("data", f); }
onKeys(function (text) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(new TextEncoder().encode(text));
});
function call() {
    const url = new URL("ws?cols=" + term.cols + "&rows=" + term.rows, location.href);
    url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
    const decoder = new TextDecoder("utf-8");
    ws = new WebSocket(url.href);
    ws.binaryType = "arraybuffer";
    again.hidden = true;
    state.textContent = "Calling...";
    ws.onopen = function () { state.textContent = "Connected"; term.focus(); };
    ws.onmessage = function (e) {
        const text = typeof e.data === "string" ? e.data
                                                : decoder.decode(new Uint8Array(e.data), {stream: true});
        term.write(text);
    };
    ws.onclose = function () {
        state.textContent = "Call ended";
        again.hidden = false;
    };
}
again.onclick = function () { term.reset(); call(); };
call();
</script>
</body>
</html>
)HTML";
}  // namespace

std::string_view web_page_html() { return kPage; }

}  // namespace fg
