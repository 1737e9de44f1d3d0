// Key files: create a file guarded by a PIN, write a text into it, read it
// back, show its size, delete it. Rights: 0 anyone, 1 the SO PIN, 2 the user PIN.
var FilesSample = {
  args: function () {
    return { index: parseInt(Sample.value("key-index"), 10), id: parseInt(Sample.value("file-id"), 10),
             pin: Sample.value("pin") };
  },

  create: function () {
    var a = FilesSample.args();
    var result = Sample.session().call("ZCOMCreateFile", a.index, a.id, parseInt(Sample.value("file-right"), 10),
                                       parseInt(Sample.value("file-size"), 10));
    Sample.show("files-output", Sample.line("ZCOMCreateFile", result));
  },

  write: function () {
    var a = FilesSample.args();
    var result = Sample.session().call("ZCOMWriteFile", a.index, a.id, a.pin, 0, Sample.value("content"));
    Sample.show("files-output", Sample.line("ZCOMWriteFile", result));
  },

  read: function () {
    var a = FilesSample.args();
    var t = Sample.session();
    var size = t.call("ZCOMGetFileSize", a.index, a.id);
    if (!size.ok) {
      Sample.show("files-output", Sample.line("ZCOMGetFileSize", size));
      return;
    }
    var read = t.call("ZCOMReadFile", a.index, a.id, a.pin, 0, size.value);
    if (read.ok) Sample.setValue("content", read.value);
    Sample.show("files-output", [Sample.line("size", size), Sample.line("ZCOMReadFile", read)]);
  },

  remove: function () {
    var a = FilesSample.args();
    Sample.show("files-output", Sample.line("ZCOMDelFile", Sample.session().call("ZCOMDelFile", a.index, a.id, a.pin)));
  }
};
Sample.bind("create-file", "files-output", FilesSample.create);
Sample.bind("write-file", "files-output", FilesSample.write);
Sample.bind("read-file", "files-output", FilesSample.read);
Sample.bind("delete-file", "files-output", FilesSample.remove);
