// The base of every service of the suite: an ACE task (with a message queue of the
// multi-threaded kind) that the ACE service configurator creates, initialises and ends.
// Subclasses override init to set themselves up and call BaseTaskModule::init first.
#pragma once

#include <ace/Task.h>

#include <string>

#include "suite/ktbmain/service_arguments.h"

class BaseTaskModule : public ACE_Task<ACE_MT_SYNCH> {
  public:
    // A null queue makes the task create and own its own queue.
    BaseTaskModule(ACE_Thread_Manager* threadManager, ACE_Message_Queue<ACE_MT_SYNCH>* queue,
                   const char* name);
    ~BaseTaskModule() override;

    // Reads the service's arguments ("--name=value" each). 0 on success; -1, logged, when an
    // argument has another form.
    int init(int argc, char** argv) override;
    // Ends the service: the queue is closed and its messages released.
    int fini() override;
    int suspend() override;
    int resume() override;

    int open(void* args = nullptr) override;
    int close(u_long flags = 0) override;
    // Hands a request to the service at once: data blocks to process_request, other kinds
    // to control. Refused (-1) while the service is suspended.
    int put(ACE_Message_Block* block, ACE_Time_Value* timeout = nullptr) override;

    // Hands one queued request to the service; the base releases it and returns 0.
    virtual int process_request(ACE_Message_Block* block, ACE_Time_Value* timeout = nullptr);
    // Control messages (suspend/resume and the like); the base releases the block.
    virtual int control(ACE_Message_Block* block);
    // Services this one needs before init; the base needs none.
    virtual int init_dependencies(int argc, char** argv);

    const std::string& serviceName() const { return serviceName_; }
    const ktb::ServiceArguments& arguments() const { return arguments_; }

  private:
    std::string serviceName_;
    ktb::ServiceArguments arguments_;
    bool suspended_ = false;
};
