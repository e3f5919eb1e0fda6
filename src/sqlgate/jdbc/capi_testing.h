// A test in a real JVM that calls the JDBC natives through their Java class,
// pl.kestrovane.zjdbc.CApi (found by the test's SetUp once the driver is loaded).
#pragma once

#include "testing/jvm/jvm.h"

#include <gtest/gtest.h>

namespace jdbc_test {

class CApiTest : public jvm_test::JvmTest {
  protected:
    // A static int method of the class; -100 when there is none.  An exception it leaves
    // fails the test.
    template <class... A> jint call(const char* name, const char* sig, A... args) {
        jmethodID m = env->GetStaticMethodID(capi, name, sig);
        EXPECT_NE(m, nullptr) << name << jvm_test::take_exception(env);
        if (!m)
            return -100;
        const jint r = env->CallStaticIntMethod(capi, m, args...);
        EXPECT_EQ(jvm_test::take_exception(env), "") << name;
        return r;
    }
    // The first element of a handle array that a native filled.
    jlong first(jlongArray a) {
        jlong v = 0;
        env->GetLongArrayRegion(a, 0, 1, &v);
        return v;
    }

    jclass capi = nullptr;
};

} // namespace jdbc_test
