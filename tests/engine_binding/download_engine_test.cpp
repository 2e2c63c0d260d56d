/*
 * Checks that a DownloadEngine whose library lacks required functions names them, reports itself
 * unavailable and answers every call with 0 without reaching the library, and that an engine
 * lacking only a newer entry point still works while that entry point is refused. The partial
 * engine counts the calls it gets, so a second load of the same library reads that count to show
 * it was never called.
 */
#include "engine_binding/download_engine.h"
#include "platform/system/shared_library.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadEngineBinding, AnIncompleteEngineIsNeverCalled) {
    DownloadEngine engine(TARROW_PARTIAL_ENGINE);
    EXPECT_FALSE(engine.available());
    for (const char* name : {"XL_StopTask", "XL_DeleteTask", "XL_QueryTaskInfoEx"}) {
        EXPECT_NE(engine.missing().find(name), std::string::npos) << engine.missing();
    }
    EXPECT_EQ(engine.missing().find("XL_Init"), std::string::npos) << engine.missing();

    // On an unavailable engine each call returns 0, while the library's own functions would return
    // 1.
    EXPECT_EQ(engine.XL_Init(), 0);
    EXPECT_EQ(engine.XL_CreateTask(nullptr), 0);
    EXPECT_EQ(engine.XL_StartTask(1), 0);
    EXPECT_EQ(engine.XL_UnInit(), 0);

    // The same library, loaded once more, tells how often it was called.
    platform::SharedLibrary library(TARROW_PARTIAL_ENGINE);
    ASSERT_TRUE(library.loaded()) << library.error();
    const auto calls = reinterpret_cast<std::int32_t (*)()>(library.symbol("partial_engine_calls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 0);
}

TEST(DownloadEngineBinding, AnOlderEngineWorksWithoutFurtherLines) {
    DownloadEngine engine(TARROW_OLDER_ENGINE);
    ASSERT_TRUE(engine.available()) << engine.missing();
    EXPECT_FALSE(engine.has_add_task_url());
    const char16_t line[] = u"http://127.0.0.1/x";
    EXPECT_EQ(engine.XL_AddTaskUrl(1, line), 0) << "not there: refused without a call";
    EXPECT_EQ(engine.XL_Init(), 1);
    EXPECT_EQ(engine.XL_StopTask(1), 1);
    EXPECT_EQ(engine.XL_UnInit(), 1);
}

}  // namespace
