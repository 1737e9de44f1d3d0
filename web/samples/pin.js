// PIN check and change. ZCOMCheckUserPin gives -1 for an accepted PIN and the
// tries left for a rejected one; 0 tries left also means the PIN is locked.
var PinSample = {
  check: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    var pin = Sample.value("pin");
    Sample.setValue("pin", "");
    Sample.calls([["ZCOMCheckUserPin", index, pin]], function (r) {
      var result = r[0];
      if (result.ok) Sample.show("pin-output", "PIN accepted");
      else if (result.retries !== null) Sample.show("pin-output", "PIN rejected, tries left: " + result.retries);
      else Sample.show("pin-output", Sample.line("ZCOMCheckUserPin", result));
    });
  },

  change: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    if (Sample.value("new-pin") !== Sample.value("new-pin-again")) {
      Sample.show("pin-output", "the two new PINs differ");
      return;
    }
    var change = ["ZCOMChangeUserPin", index, Sample.value("old-pin"), Sample.value("new-pin")];
    Sample.setValue("old-pin", "");
    Sample.setValue("new-pin", "");
    Sample.setValue("new-pin-again", "");
    Sample.calls([change], function (r) {
      var result = r[0];
      if (result.ok) Sample.show("pin-output", "PIN changed");
      else if (result.retries !== null) Sample.show("pin-output", "old PIN rejected, tries left: " + result.retries);
      else Sample.show("pin-output", Sample.line("ZCOMChangeUserPin", result));
    });
  }
};
Sample.bind("check-pin", "pin-output", PinSample.check);
Sample.bind("change-pin", "pin-output", PinSample.change);
