// Key list and device information: how many keys are present, and for each
// its label, serial text, product code and sizes.
var KeysSample = {
  list: function () {
    var t = Sample.session();
    var count = t.call("GetDeviceCount");
    if (!count.ok) {
      Sample.show("keys-output", Sample.line("GetDeviceCount", count));
      return;
    }
    var lines = ["Keys present: " + count.value];
    var serials = t.call("getKeySN");
    lines.push(Sample.line("Hardware serials", serials));
    for (var i = 0; i < count.value && i < 8; i++) {
      lines.push("Key " + i + ":");
      lines.push("  " + Sample.line("label", t.call("ZCOMGetKeyLabel", i)));
      lines.push("  " + Sample.line("serial", t.call("ZCOMGetKeySerial", i)));
      lines.push("  " + Sample.line("product code", t.call("ZCOMGetPCode", i)));
      lines.push("  " + Sample.line("total size", t.call("ZCOMGetTotalSize", i)));
      lines.push("  " + Sample.line("free size", t.call("ZCOMGetFreeSize", i)));
    }
    Sample.show("keys-output", lines);
  },

  // Stores a text of the page's choosing on the key (read back as its serial).
  writeSerial: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    var written = t.call("ZCOMWriteKeySerial", index, Sample.value("dsn-text"));
    Sample.show("keys-output", [Sample.line("ZCOMWriteKeySerial", written),
                                Sample.line("serial now", t.call("ZCOMGetKeySerial", index))]);
  }
};
Sample.bind("list-keys", "keys-output", KeysSample.list);
Sample.bind("write-serial", "keys-output", KeysSample.writeSerial);
