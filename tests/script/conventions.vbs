' The conventions as a VBScript page meets them: the object by its versioned
' ProgID, failures as results with no error raised, missing arguments raised
' as errors, and the methods that do nothing.
' WScript.CreateObject, not CreateObject: under cscript, Wine's VBScript
' refuses (error 429) every object that has IObjectWithSite, because the
' host offers no IServiceProvider for the site it would set. In a browser
' page the plain CreateObject works.
Option Explicit

Dim passed, failed
passed = 0
failed = 0

Sub Check(name, actual, expected)
  If actual = expected And VarType(actual) = VarType(expected) Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAIL " & name & ": expected " & expected & " (" & TypeName(expected) & "), got " & actual & " (" & TypeName(actual) & ")"
  End If
End Sub

Dim key, result, number
On Error Resume Next
Set key = WScript.CreateObject("Tarvel.ZTarvel.1")
If Err.Number <> 0 Then
  WScript.Echo "FAIL CreateObject: error " & Err.Number
  WScript.Echo "0 passed, 1 failed"
  WScript.Quit 1
End If

Err.Clear
result = key.ZCOMGetPCode(8)
Check "ZCOMGetPCode(8) raises nothing", Err.Number, CLng(0)
Check "ZCOMGetPCode(8)", result, CLng(-2146434960)

Err.Clear
result = key.ZCOMGetKeyLabel(8)
Check "ZCOMGetKeyLabel(8) raises nothing", Err.Number, CLng(0)
Check "ZCOMGetKeyLabel(8)", result, "2148532336"

Err.Clear
result = key.ZCOMCheckUserPin(-1, Empty)
Check "ZCOMCheckUserPin(-1, Empty)", result, CLng(-2146434960)

Err.Clear
result = key.ZCOMGetPCode()
number = Err.Number
Check "ZCOMGetPCode() raises the wrong argument count", number <> 0, True

Err.Clear
key.test
Check "test raises nothing", Err.Number, CLng(0)
result = key.WriteKeyFile(3, "data", "")
Check "WriteKeyFile", result, CLng(0)
result = key.DelOldCert("CN=x")
Check "DelOldCert", result, CLng(0)

WScript.Echo passed & " passed, " & failed & " failed"
If failed > 0 Then WScript.Quit 1
