// The page's first script, which starts page.js: it runs without it, in any browser, so that when
// page.js or a file that it imports cannot be loaded (a browser loads them and the module only
// from a web server), the page says which, in place of "Loading matice…". Then it registers the
// service worker that keeps the page's files for use with no network.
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
  document.body.append(script);
  // A browser has service workers only for a page served by HTTPS or from this machine; the
  // page works as well without.
  if ("serviceWorker" in navigator) {
    addEventListener("load", function () {
      navigator.serviceWorker.register("service-worker.js").catch(function () {});
    });
  }
})();
