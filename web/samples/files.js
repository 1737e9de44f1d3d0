// Key files: create a file guarded by a PIN, write a text into it, read it
// back, show its size, delete it. Rights: 0 anyone, 1 the SO PIN, 2 the user PIN.
var FilesSample = {
  args: function () {
    return { index: parseInt(Sample.value("key-index"), 10), id: parseInt(Sample.value("file-id"), 10),
             pin: Sample.value("pin") };
  },

  // One call, its result shown under the method's name.
  showOne: function (call) {
    Sample.calls([call], function (r) {
      Sample.show("files-output", Sample.line(call[0], r[0]));
    });
  },

  create: function () {
    var a = FilesSample.args();
    FilesSample.showOne(["ZCOMCreateFile", a.index, a.id, parseInt(Sample.value("file-right"), 10),
                         parseInt(Sample.value("file-size"), 10)]);
  },

  write: function () {
    var a = FilesSample.args();
    FilesSample.showOne(["ZCOMWriteFile", a.index, a.id, a.pin, 0, Sample.value("content")]);
  },

  read: function () {
    var a = FilesSample.args();
    Sample.calls([["ZCOMGetFileSize", a.index, a.id]], function (r) {
      var size = r[0];
      if (!size.ok) {
        Sample.show("files-output", Sample.line("ZCOMGetFileSize", size));
        return;
      }
      Sample.calls([["ZCOMReadFile", a.index, a.id, a.pin, 0, size.value]], function (got) {
        var read = got[0];
        if (read.ok) Sample.setValue("content", read.value);
        Sample.show("files-output", [Sample.line("size", size), Sample.line("ZCOMReadFile", read)]);
      });
    });
  },

  remove: function () {
    var a = FilesSample.args();
    FilesSample.showOne(["ZCOMDelFile", a.index, a.id, a.pin]);
  }
};
Sample.bind("create-file", "files-output", FilesSample.create);
Sample.bind("write-file", "files-output", FilesSample.write);
Sample.bind("read-file", "files-output", FilesSample.read);
Sample.bind("delete-file", "files-output", FilesSample.remove);
