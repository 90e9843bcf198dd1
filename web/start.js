// The page's first script, which starts page.js: it runs without it, in any browser, so that when
// page.js or a file that it imports cannot be loaded (a browser loads them and the module only
// from a web server), the page says which, in place of "Loading matice…". It registers the
// service worker that keeps the page's files for use with no network, and offers a new build
// that the worker has installed (Update), which it takes at once or at the end of the run under
// way, never in the middle of a run.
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
  script.src = "page.js";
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
  workers.addEventListener("controllerchange", function () {
    if (taking) location.reload();
  });
  function take(registration) {
    taking = true;
    registration.waiting.postMessage("take this build");
  }
  // Update: at once, or when the run under way (one that has been typed to) has ended.
  var underWay = function () {
    return status.dataset.state === "running" && status.dataset.untouched === undefined;
  };
  function offer(registration) {
    var notice = document.getElementById("update");
    notice.hidden = false;
    document.getElementById("update-now").onclick = function () {
      if (!underWay()) {
        take(registration);
        return;
      }
      notice.firstChild.textContent = "A new version of matice is ready: it loads when this run ends. ";
      // The keys go back to the terminal, for the rest of the run.
      var field = document.querySelector("#terminal textarea");
      if (field) field.focus();
      new MutationObserver(function (changes, observer) {
        if (underWay()) return;
        observer.disconnect();
        take(registration);
      }).observe(status, { attributes: true, attributeFilter: ["data-state"] });
    };
  }
  // A new build waits until every tab of the page has closed, and the next start runs it, or
  // until the user takes it. The host is asked for the worker at each start, so that a new
  // build is found at once.
  function watch(registration) {
    function track(installing) {
      installing.addEventListener("statechange", function () {
        if (installing.state === "installed" && workers.controller) offer(registration);
      });
    }
    if (registration.waiting && workers.controller) offer(registration);
    if (registration.installing) track(registration.installing);
    registration.addEventListener("updatefound", function () {
      track(registration.installing);
    });
    registration.update().catch(function () {});
  }
  document.body.append(script);
  addEventListener("load", function () {
    workers.register("service-worker.js").then(watch, function () {});
  });
})();
