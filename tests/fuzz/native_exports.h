// The library's native methods as the Java VM calls them: the fuzz driver calls them the same way.
#pragma once

#include <jni.h>

// Declares each native with C linkage under its JNI name, the class path followed by the method
// name. JNIEnv* and jclass come first. __VA_OPT__ adds the comma only when further parameter types
// follow, so initNative is declared as (JNIEnv*, jclass).
#define QUORREL_NATIVE(result, name, ...) \
    extern "C" result Java_temvo_graphics_RE_externalge_NativeUtils_##name(JNIEnv*, jclass __VA_OPT__(, ) __VA_ARGS__)

// The driver calls these directly, passing an environment and a class as the VM would.
QUORREL_NATIVE(jint, initNative);
QUORREL_NATIVE(void, setMemoryUnsafeAddr, jlong);
QUORREL_NATIVE(jboolean, coreInterpret);
QUORREL_NATIVE(void, setCoreCtrl, jint);
QUORREL_NATIVE(void, setCoreCtrlActive);
QUORREL_NATIVE(void, setCoreMadr, jint);
QUORREL_NATIVE(void, setCoreSadr, jint);
QUORREL_NATIVE(void, setCoreIntrStat, jint);
QUORREL_NATIVE(void, setCoreCmdArray, jint, jint);
QUORREL_NATIVE(void, setCoreMtxArray, jint, jfloat);
QUORREL_NATIVE(void, setLogLevel, jint);
QUORREL_NATIVE(void, rendererRender, jint);
QUORREL_NATIVE(void, setRendererAsyncRendering, jboolean);
QUORREL_NATIVE(void, rendererTerminate);
QUORREL_NATIVE(void, saveCoreContext, jint);
QUORREL_NATIVE(void, restoreCoreContext, jint);
QUORREL_NATIVE(void, setScreenScale, jint);
QUORREL_NATIVE(jobject, getScaledScreen, jint, jint, jint, jint);
QUORREL_NATIVE(void, addVideoTexture, jint, jint, jint);

#undef QUORREL_NATIVE
