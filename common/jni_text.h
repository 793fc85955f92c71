// Java strings and string arrays to and from UTF-16, shared by the natives and the launcher.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

// A new NUL-terminated UTF-16 copy of a Java string (cut at an embedded U+0000), or nullptr for a
// null reference. The caller frees it with delete[].
wchar_t* jstringToWide(JNIEnv* env, jstring text);
// jstringToWide's copy, freed with this object; null for a null reference.
class WideArgument {
   public:
    WideArgument(JNIEnv* env, jstring text) : text_(jstringToWide(env, text)) {}
    ~WideArgument() { delete[] text_; }
    WideArgument(const WideArgument&) = delete;
    WideArgument& operator=(const WideArgument&) = delete;
    const wchar_t* get() const { return text_; }
    bool null() const { return text_ == nullptr; }

   private:
    wchar_t* text_;
};

// The elements of a String[] as UTF-16 texts, a null element as the empty text; empty for a null
// array.
std::vector<std::wstring> wideStrings(JNIEnv* env, jobjectArray array);

// The Java string of a NUL-terminated UTF-16 text.
jstring wideToJstring(JNIEnv* env, const wchar_t* text);
// A String[] of the texts in their order; each string's local reference goes as soon as the array
// holds it, so that any number of texts fits the native's frame. nullptr when the array or a string
// cannot be made (an exception is then pending).
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts);
