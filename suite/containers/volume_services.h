// The suite's four aggregate container services, each a FlowVolumeContainer over one
// dimension of the flow store. The service configuration registers them under the names the
// report looks up:
//
//   dynamic VolumeBySourceHost Service_Object *
//   lib/libFlowtallyContainers.so:_make_VolumeBySourceHost() "--store=data\flows.db"
//
// and likewise VolumeByDestinationHost, VolumeByProtocol and VolumeByServices.
#pragma once

#include "suite/containers/flow_volume_container.h"

class VolumeBySourceHost : public containers::FlowVolumeContainer {
  public:
    VolumeBySourceHost();
};

class VolumeByDestinationHost : public containers::FlowVolumeContainer {
  public:
    VolumeByDestinationHost();
};

class VolumeByProtocol : public containers::FlowVolumeContainer {
  public:
    VolumeByProtocol();
};

class VolumeByServices : public containers::FlowVolumeContainer {
  public:
    VolumeByServices();
};

extern "C" {
ACE_Service_Object* _make_VolumeBySourceHost(ACE_Service_Object_Exterminator* gobbler);
ACE_Service_Object* _make_VolumeByDestinationHost(ACE_Service_Object_Exterminator* gobbler);
ACE_Service_Object* _make_VolumeByProtocol(ACE_Service_Object_Exterminator* gobbler);
ACE_Service_Object* _make_VolumeByServices(ACE_Service_Object_Exterminator* gobbler);
}
