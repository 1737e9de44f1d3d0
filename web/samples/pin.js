// PIN check and change. ZCOMCheckUserPin gives -1 for an accepted PIN and the
// tries left for a rejected one; 0 tries left also means the PIN is locked.
var PinSample = {
  check: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    var result = t.call("ZCOMCheckUserPin", index, Sample.value("pin"));
    Sample.setValue("pin", "");
    if (result.ok) Sample.show("pin-output", "PIN accepted");
    else if (result.retries !== null) Sample.show("pin-output", "PIN rejected, tries left: " + result.retries);
    else Sample.show("pin-output", Sample.line("ZCOMCheckUserPin", result));
  },

  change: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    if (Sample.value("new-pin") !== Sample.value("new-pin-again")) {
      Sample.show("pin-output", "the two new PINs differ");
      return;
    }
    var result = t.call("ZCOMChangeUserPin", index, Sample.value("old-pin"), Sample.value("new-pin"));
    Sample.setValue("old-pin", "");
    Sample.setValue("new-pin", "");
    Sample.setValue("new-pin-again", "");
    if (result.ok) Sample.show("pin-output", "PIN changed");
    else if (result.retries !== null) Sample.show("pin-output", "old PIN rejected, tries left: " + result.retries);
    else Sample.show("pin-output", Sample.line("ZCOMChangeUserPin", result));
  }
};
Sample.bind("check-pin", "pin-output", PinSample.check);
Sample.bind("change-pin", "pin-output", PinSample.change);
