// Shared by the sample pages: one session on the key object (made on first
// use through tarvel.js), and small helpers for the page's fields.
var Sample = (function () {
  var session = null;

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
        try {
          handler();
        } catch (e) {
          Sample.show(outputId, "error: " + (e.message || e.number));
        }
        return false;
      };
    },
    // One line for a result: its value, or the status and what it means.
    line: function (label, result) {
      if (result.ok) return label + ": " + (result.value === null ? "done" : result.value);
      if (result.status === null) return label + ": " + result.text;
      return label + ": failed, " + Tarvel.hex(result.status) + " " + result.text;
    },
    // Verifies the user PIN when one is given, so that the key's PIN cache
    // holds it and the operations after it show no PIN dialog.
    checkPin: function (index, pin) {
      if (pin === "") return null;
      return Sample.session().call("ZCOMCheckUserPin", index, pin);
    }
  };
})();
