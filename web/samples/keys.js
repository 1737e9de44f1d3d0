// Key list and device information: how many keys are present, and for each
// its label, serial text, product code and sizes.
var KeysSample = {
  FIELDS: [["label", "ZCOMGetKeyLabel"], ["serial", "ZCOMGetKeySerial"], ["product code", "ZCOMGetPCode"],
           ["total size", "ZCOMGetTotalSize"], ["free size", "ZCOMGetFreeSize"]],

  list: function () {
    Sample.calls([["GetDeviceCount"], ["getKeySN"]], function (r) {
      var count = r[0];
      if (!count.ok) {
        Sample.show("keys-output", Sample.line("GetDeviceCount", count));
        return;
      }
      var lines = ["Keys present: " + count.value, Sample.line("Hardware serials", r[1])];
      var fields = KeysSample.FIELDS;
      var asks = [];
      for (var i = 0; i < count.value && i < 8; i++)
        for (var f = 0; f < fields.length; f++) asks.push([fields[f][1], i]);
      Sample.calls(asks, function (info) {
        for (var n = 0; n < info.length; n++) {
          if (n % fields.length === 0) lines.push("Key " + n / fields.length + ":");
          lines.push("  " + Sample.line(fields[n % fields.length][0], info[n]));
        }
        Sample.show("keys-output", lines);
      });
    });
  },

  // Stores a text of the page's choosing on the key (read back as its serial).
  writeSerial: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    Sample.calls([["ZCOMWriteKeySerial", index, Sample.value("dsn-text")], ["ZCOMGetKeySerial", index]], function (r) {
      Sample.show("keys-output", [Sample.line("ZCOMWriteKeySerial", r[0]), Sample.line("serial now", r[1])]);
    });
  }
};
Sample.bind("list-keys", "keys-output", KeysSample.list);
Sample.bind("write-serial", "keys-output", KeysSample.writeSerial);
