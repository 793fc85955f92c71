/*
 * Converts between Java strings and UTF-16 for the natives. jstringToWide makes the owned copy
 * that WideArgument wraps, and wideStrings runs each element of a String[] through WideArgument;
 * wideToJstring and newStringArray go the other way. Each element's local reference is dropped as
 * its loop step ends.
 */
#include "jni_text.h"

#include <cwchar>

#include "holders.h"

wchar_t* jstringToWide(JNIEnv* env, jstring text) {
    if (!text) return nullptr;
    const qdr::JavaStringChars chars(env, text);
    const jsize length = env->GetStringLength(text);
    auto* copy = new wchar_t[length + 1];
    jsize i = 0;
    // Copies up to the first U+0000 or the full length, and copies nothing when the VM gave no
    // characters. Example: "ab\0c" (length 4) copies "ab".
    for (; i < length && chars && chars.get()[i] != 0; ++i) copy[i] = static_cast<wchar_t>(chars.get()[i]);
    // Zero-fills the rest up to index `length`, so the buffer is always terminated and a failed
    // copy comes out as the empty text.
    for (; i <= length; ++i) copy[i] = L'\0';
    return copy;
}

std::vector<std::wstring> wideStrings(JNIEnv* env, jobjectArray array) {
    std::vector<std::wstring> texts;
    const jsize length = array ? env->GetArrayLength(array) : 0;
    for (jsize i = 0; i < length; ++i) {
        // Released at the end of each step, so a long array never piles up references.
        const qdr::LocalRef<jstring> element(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
        const WideArgument text(env, element.get());
        texts.emplace_back(text.null() ? L"" : text.get());
    }
    return texts;
}

jstring wideToJstring(JNIEnv* env, const wchar_t* text) {
    // The length comes from wcslen, so the Java string ends before the terminator.
    return env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(wcslen(text)));
}

jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts) {
    const qdr::LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (!stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass.get(), nullptr);
    if (!array) return nullptr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const qdr::LocalRef<jstring> text(
            env, env->NewString(reinterpret_cast<const jchar*>(texts[i].data()), static_cast<jsize>(texts[i].size())));
        if (!text) return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), text.get());
    }
    return array;
}
