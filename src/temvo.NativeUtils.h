// The library object behind the host class temvo.graphics.RE.externalge.NativeUtils.
#pragma once

#include <jni.h>

#include <memory>

namespace lle::ge {
class Core;
}

class NativeUtils {
public:
    virtual ~NativeUtils() = default;

    static NativeUtils* getInstance();
    void setJvm(JavaVM* vm) { jvm = vm; }

    // The command processor the exports drive. It exists from load, reset, so that an export called before
    // initNative finds one; initNative replaces it by a new one, reset in the same way.
    static lle::ge::Core& core() { return *ge; }
    static void renewCore();

private:
    NativeUtils() = default;

    static std::unique_ptr<lle::ge::Core> newCore();
    static std::unique_ptr<lle::ge::Core> ge;

    JavaVM* jvm = nullptr;
};
