// The fixed result texts of the plug-in's dispatch, in UTF-8 (the encoding
// the browser receives), whatever the machine's code page.
#pragma once

namespace npapi {

inline constexpr char kTextParameterError[] = "参数错误";          // wrong argument count, overlong text
inline constexpr char kTextEnterString[] = "请输入字符串";         // a text argument missing or not a string
inline constexpr char kTextPinEnterString[] = "PIN码输入字符串";   // the PIN of the key-file methods
inline constexpr char kTextEnterWriteString[] = "输入写入的字符串";  // the content of ZCOMWriteFile
inline constexpr char kTextAllocationError[] = "分配内存错误";     // ZCOMReadFile's buffer

// The sources are UTF-8 and so must the compiled texts be.
static_assert(sizeof(kTextParameterError) == 13 && sizeof(kTextPinEnterString) == 22);

}  // namespace npapi
