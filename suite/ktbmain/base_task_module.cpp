/*
 * Implements the base service task. init runs init_dependencies, then parses the "--name=value"
 * arguments and logs a failure. put routes each block by its type, and the default handlers only
 * release blocks. suspend and resume toggle a flag that put checks; fini closes the queue.
 */
#include "suite/ktbmain/base_task_module.h"

#include "suite/ktbmain/ktb_log_msg.h"

#include <ace/Message_Block.h>

// A null name becomes an empty service name.
BaseTaskModule::BaseTaskModule(ACE_Thread_Manager* threadManager,
                               ACE_Message_Queue<ACE_MT_SYNCH>* queue, const char* name)
    : ACE_Task<ACE_MT_SYNCH>(threadManager, queue), serviceName_(name != nullptr ? name : "") {}

BaseTaskModule::~BaseTaskModule() = default;

int BaseTaskModule::init(int argc, char** argv) {
    // Dependencies come first, so a failing one ends init before any argument is parsed.
    if (init_dependencies(argc, argv) != 0)
        return -1;
    if (!arguments_.parse(argc, argv)) {
        // The logger gets the position, status -1 and error 0 before the message is logged.
        KTB_Log_Msg::instance()->conditional_set(__FILE__, __LINE__, -1, 0);
        KTB_Log_Msg::instance()->log(LM_ERROR, "%s::init | arguments must read --name=value\n",
                                     serviceName_.c_str());
        return -1;
    }
    return 0;
}

int BaseTaskModule::fini() {
    // Closing deactivates the queue; the base task's test checks that after fini.
    if (msg_queue() != nullptr)
        msg_queue()->close();
    return 0;
}

int BaseTaskModule::suspend() {
    // Only put consults this flag; the queue and any thread are untouched.
    suspended_ = true;
    return 0;
}

int BaseTaskModule::resume() {
    suspended_ = false;
    return 0;
}

int BaseTaskModule::open(void*) {
    return 0;
}

int BaseTaskModule::close(u_long) {
    return 0;
}

int BaseTaskModule::put(ACE_Message_Block* block, ACE_Time_Value* timeout) {
    // A refused block is not released, so it stays with the caller, who may pass it again.
    if (suspended_)
        return -1;
    // A null block goes to process_request.
    if (block != nullptr && block->msg_type() != ACE_Message_Block::MB_DATA)
        return control(block);
    return process_request(block, timeout);
}

int BaseTaskModule::process_request(ACE_Message_Block* block, ACE_Time_Value*) {
    if (block != nullptr)
        block->release();
    return 0;
}

int BaseTaskModule::control(ACE_Message_Block* block) {
    if (block != nullptr)
        block->release();
    return 0;
}

int BaseTaskModule::init_dependencies(int, char**) {
    return 0;
}
