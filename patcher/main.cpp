// qxpather: edits text configuration files by running a patch script against them.
#include <ace/OS_NS_stdio.h>
#include <ace/Object_Manager.h>

#include "patcher/driver.h"

int main(int argc, char** argv) {
    // ACE's portable wrappers rely on its object managers; they live around the whole program.
    ACE_OS_Object_Manager osObjectManager;
    ACE_Object_Manager objectManager;
    return patcher::runPatcher(argc, argv);
}
