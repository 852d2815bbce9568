/*
 * Exercises BaseTaskModule without a thread or service configurator. It checks that a null queue
 * argument still leaves a queue, that init accepts "--name=value" and rejects other forms, that
 * fini deactivates the queue, and that put refuses work while suspended.
 */
#include "suite/ktbmain/base_task_module.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

namespace {

TEST(BaseTaskModule, OwnsItsQueueAndReadsNameValueArguments) {
    BaseTaskModule task(nullptr, nullptr, "Task");
    ASSERT_NE(task.msg_queue(), nullptr);
    EXPECT_EQ(task.serviceName(), "Task");

    char good[] = "--rows=a.csv";
    char* goodArgv[] = {good};
    EXPECT_EQ(task.init(1, goodArgv), 0);
    EXPECT_EQ(task.arguments().find("rows"), "a.csv");

    char bad[] = "rows";
    char* badArgv[] = {bad};
    // A second init on the same task fails when an argument lacks the "--name=value" form.
    EXPECT_EQ(task.init(1, badArgv), -1);
    EXPECT_EQ(task.fini(), 0);
    EXPECT_TRUE(task.msg_queue()->deactivated());
}

TEST(BaseTaskModule, RefusesRequestsWhileSuspended) {
    BaseTaskModule task(nullptr, nullptr, "Task");
    EXPECT_EQ(task.suspend(), 0);
    ACE_Message_Block* block = new ACE_Message_Block(16);
    EXPECT_EQ(task.put(block), -1);
    EXPECT_EQ(task.resume(), 0);
    // The block refused above was not released, so it is passed again; the base process_request
    // releases it.
    EXPECT_EQ(task.put(block), 0);  // handled and released
}

}  // namespace
