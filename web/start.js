// The page's first script, which starts page.js: it runs without it, in any browser, so that when
// page.js or a file that it imports cannot be loaded (a browser loads them and the module only
// from a web server), the page says which, in place of "Loading matice…". It registers the
// service worker that keeps the page's files for use with no network. A new build that the
// worker has installed it takes at once when this page is that build already; otherwise it
// offers it (Update), and takes it at once or at the end of the run under way, never in the
// middle of a run, keeping the terminal's text across the reload. Every tab learns when another
// has taken a new build. The build writes the line that begins "var build" (cmake/web_worker.py).
var build = "";
(function () {
  var status = document.getElementById("status");
  function fail(text) {
    status.dataset.state = "failed";
    status.className = "failed";
    status.textContent = text;
  }
  if (location.protocol === "file:") {
    fail("matice cannot start from a file opened from the disk: browsers load its scripts " +
      "only from a web server. In this page's folder run  " +
      "python3 -m http.server 8000 --bind 127.0.0.1  and open http://127.0.0.1:8000/ in the " +
      "browser.");
    return;
  }
  // This script ran: the word that the page shows when it does not (index.html) can go.
  var late = document.getElementById("not-started");
  if (late) late.remove();
  // In a frame sandboxed without allow-same-origin the page has no origin of its own, and the
  // browser loads none of its modules.
  if (self.origin === "null") {
    fail("matice cannot run in this frame: the page around sandboxes it without " +
      "allow-same-origin, so the browser loads none of its scripts. The frame needs " +
      "sandbox=\"allow-scripts allow-same-origin\", or a link to matice in its place.");
    return;
  }
  // A host's policy that requires Trusted Types for scripts: the page's two addresses of
  // scripts go through a policy of its own, named matice, which such a host must allow.
  var urls = { createScriptURL: function (url) { return url; } };
  if (window.trustedTypes && trustedTypes.createPolicy) {
    try {
      urls = trustedTypes.createPolicy("matice", urls);
    } catch (e) {
      fail("matice cannot start: the host's policy (trusted-types) allows no policy named " +
        "matice for the addresses of its scripts.");
      return;
    }
  }
  // A host's policy that refuses the page's inline styles draws the terminal in the page's
  // plain colours (page.css); the page says so in a line of its own.
  addEventListener("securitypolicyviolation", function (e) {
    var line = document.getElementById("policy");
    if (!/^style-src/.test(e.effectiveDirective) || !line || !line.hidden) return;
    line.textContent = "The host's policy (" + e.effectiveDirective + ") refuses the page's own " +
      "styles: the terminal is drawn in plain colours.";
    line.hidden = false;
  });
  // The first of page.js and the files it imports, one after another, that cannot be had.
  async function missing(url, seen) {
    if (seen.has(url)) return null;
    seen.add(url);
    var name = url.slice(new URL(".", location.href).href.length);
    var response;
    try {
      response = await fetch(url);
    } catch (e) {
      return name + ": " + e.message;
    }
    if (!response.ok) return name + ": " + response.status + " " + response.statusText;
    var imports = (await response.text()).matchAll(/\b(?:from|import)\s*["'](\.\.?\/[^"']+)["']/g);
    for (var found of imports) {
      var failed = await missing(new URL(found[1], url).href, seen);
      if (failed) return failed;
    }
    return null;
  }
  var script = document.createElement("script");
  script.type = "module";
  script.src = urls.createScriptURL("page.js");
  script.onerror = async function () {
    var failed = await missing(script.src, new Set());
    fail("matice could not be loaded: " + (failed || "page.js or a file it imports") +
      (failed ? "" : " could not be loaded"));
  };
  addEventListener("error", function (e) {
    if (status.dataset.state === "loading") {
      fail("matice could not be loaded: " + e.message + " (" + e.filename + ":" + e.lineno + ")");
    }
  });
  // A browser has service workers only for a page served by HTTPS or from this machine; the
  // page works as well without.
  var workers = navigator.serviceWorker;
  if (!workers) {
    document.body.append(script);
    return;
  }
  var taking = false; // the page reloads once the new build is taken
  var changed = false; // another tab has taken a build other than this page's
  var notice = document.getElementById("update");
  // The terminal's text goes with the reload (page.js shows it again), so that no printout is
  // lost.
  function reload() {
    if (window.maticePage) window.maticePage.keepScreen().then(function () { location.reload(); });
    else location.reload();
  }
  // Which build a worker is, and the files it could not keep ({ id, changed }); null for one
  // that does not say (an older build's).
  function ask(worker) {
    return new Promise(function (resolve) {
      if (!worker) return resolve(null);
      var channel = new MessageChannel();
      var timer = setTimeout(function () { resolve(null); }, 3000);
      channel.port1.onmessage = function (event) {
        clearTimeout(timer);
        resolve(event.data);
      };
      worker.postMessage("which build", [channel.port2]);
    });
  }
  workers.addEventListener("controllerchange", function () {
    if (taking) return reload();
    ask(workers.controller).then(function (answer) {
      if (!answer || answer.id !== build) {
        changed = true;
        offer();
      }
    });
  });
  // Update: at once, or when the run under way (one that has been typed to) has ended.
  var underWay = function () {
    return status.dataset.state === "running" && status.dataset.untouched === undefined;
  };
  var registration = null;
  // Takes the build that waits; or, when another tab has taken it already, loads it.
  function take() {
    var waiting = registration && registration.waiting;
    if (waiting) {
      taking = true;
      waiting.postMessage("take this build");
      return;
    }
    ask(workers.controller).then(function (answer) {
      if (changed || !answer || answer.id !== build) reload();
      else notice.hidden = true;
    });
  }
  function offer() {
    notice.hidden = false;
    document.getElementById("update-now").onclick = function () {
      if (!underWay()) {
        take();
        return;
      }
      notice.firstChild.textContent = "A new version of matice is ready: it loads when this run ends. ";
      // The keys go back to the terminal, for the rest of the run.
      var field = document.querySelector("#terminal textarea");
      if (field) field.focus();
      new MutationObserver(function (changes, observer) {
        if (underWay()) return;
        observer.disconnect();
        take();
      }).observe(status, { attributes: true, attributeFilter: ["data-state"] });
    };
  }
  // A build waiting: taken at once, with no word, when it is this page's own (an older worker
  // served the page as the host has it); offered otherwise.
  function consider(waiting) {
    ask(waiting).then(function (answer) {
      if (waiting !== registration.waiting) return;
      if (answer && answer.id === build) waiting.postMessage("take this build");
      else if (workers.controller) offer();
    });
  }
  // Offline use cannot be set up when the host changes the page's files: one line says so.
  function report(answer) {
    if (!answer || !answer.changed || answer.id !== build) return;
    var line = document.getElementById("offline");
    line.textContent = "This page cannot be kept for use with no network: the host changes " +
      "its files (" + answer.changed.join(", ") + ").";
    line.hidden = false;
  }
  // A new build waits until every tab of the page has closed, and the next start runs it, or
  // until the user takes it. The host is asked for the worker at each start, so that a new
  // build is found at once.
  function watch(found) {
    registration = found;
    function track(installing) {
      installing.addEventListener("statechange", function () {
        if (installing.state === "installed" && registration.waiting === installing) consider(installing);
        if (installing.state === "activated") ask(installing).then(report);
      });
    }
    if (registration.waiting) consider(registration.waiting);
    if (registration.installing) track(registration.installing);
    if (registration.active) ask(registration.active).then(report);
    registration.addEventListener("updatefound", function () {
      track(registration.installing);
    });
    // Not on a first visit: the registration has just fetched the worker.
    if (workers.controller) registration.update().catch(function () {});
  }
  document.body.append(script);
  addEventListener("load", function () {
    workers.register(urls.createScriptURL("service-worker.js")).then(watch, function () {});
  });
})();
