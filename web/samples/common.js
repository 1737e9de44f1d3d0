// Shared by the sample pages: one session on the key object (made on first
// use through tarvel.js), a helper that runs calls one after another on every
// road (at once on the ActiveX control and the plug-in, as the answers come on
// the browser extension), and small helpers for the page's fields.
var Sample = (function () {
  var session = null;
  var output = null;  // the output element of the handler running now

  // callback, run for the output element given; an error is shown there.
  function guarded(outputId, callback) {
    return function (value) {
      var before = output;
      output = outputId;
      try {
        callback(value);
      } catch (e) {
        output = before;
        if (outputId === null) throw e;
        Sample.show(outputId, "error: " + (e.message || e.number));
      }
      output = before;
    };
  }

  function element(id) {
    var found = document.getElementById(id);
    if (!found) throw new Error("the page has no element " + id);
    return found;
  }

  function escapeHtml(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  }

  return {
    // The key object's session, the same for every call of the page.
    session: function () {
      if (session === null) session = Tarvel.open();
      return session;
    },
    value: function (id) {
      return element(id).value;
    },
    setValue: function (id, text) {
      element(id).value = text;
    },
    // Shows lines of text in an output element.
    show: function (id, lines) {
      var text = typeof lines === "string" ? lines : lines.join("\n");
      element(id).innerHTML = escapeHtml(text);
    },
    // Runs handler when the button is clicked; an error is shown, never lost.
    bind: function (id, outputId, handler) {
      element(id).onclick = function () {
        guarded(outputId, handler)();
        return false;
      };
    },
    // Runs the calls ([method, arg...] each; null for one left out) one after
    // another, then done(results), the results in the calls' order (null for
    // those left out).
    calls: function (list, done) {
      var t = Sample.session();
      var results = [];
      var finish = guarded(output, done);
      var step = function () {
        while (results.length < list.length && list[results.length] === null) results.push(null);
        if (results.length === list.length) {
          finish(results);
          return;
        }
        var call = list[results.length];
        t.request(call[0], call.slice(1), function (result) {
          results.push(result);
          step();
        });
      };
      step();
    },
    // One line for a result: its value, or the status and what it means.
    line: function (label, result) {
      if (result.ok) return label + ": " + (result.value === null ? "done" : result.value);
      if (result.status === null) return label + ": " + result.text;
      return label + ": failed, " + Tarvel.hex(result.status) + " " + result.text;
    },
    // The call that verifies the user PIN when one is given (null otherwise),
    // so that the key's PIN cache holds it and the operations after it show
    // no PIN dialog.
    pinCheck: function (index, pin) {
      return pin === "" ? null : ["ZCOMCheckUserPin", index, pin];
    }
  };
})();
