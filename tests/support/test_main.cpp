// The main of the GoogleTest programs. Run with --gtest_brief=1, as ctest runs them (one test a
// run, named by ctest), a program prints each failure with its place and nothing else, so that one
// cause that fails many tests shows what differs in each; without it, GoogleTest prints as usual.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class FailuresOnly : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& Result) override {
        if (Result.failed())
            std::printf("%s:%d: %s\n", Result.file_name() ? Result.file_name() : "?",
                        Result.line_number(), Result.message());
    }
};

} // namespace

int main(int ArgCount, char** Args) {
    testing::InitGoogleTest(&ArgCount, Args);
    if (testing::GTEST_FLAG(brief)) {
        testing::TestEventListeners& Listeners = testing::UnitTest::GetInstance()->listeners();
        delete Listeners.Release(Listeners.default_result_printer());
        Listeners.Append(new FailuresOnly);
    }
    return RUN_ALL_TESTS();
}
