// The library object behind the host class temvo.graphics.RE.externalge.NativeUtils.
#pragma once

#include <jni.h>

class NativeUtils {
public:
    virtual ~NativeUtils() = default;

    static NativeUtils* getInstance();
    void setJvm(JavaVM* vm) { jvm = vm; }

private:
    NativeUtils() = default;

    JavaVM* jvm = nullptr;
};
