// The library object behind the host class temvo.graphics.RE.externalge.NativeUtils.
#pragma once

#include <jni.h>

namespace lle::ge {
class Core;
}

class NativeUtils {
public:
    virtual ~NativeUtils() = default;

    static NativeUtils* getInstance();
    // The command processor the exports drive. initNative replaces it by a new, reset one; an export called
    // before any initNative finds one made and reset on that first use.
    static lle::ge::Core& core();
    void setJvm(JavaVM* vm) { jvm = vm; }

private:
    NativeUtils() = default;

    JavaVM* jvm = nullptr;
};
