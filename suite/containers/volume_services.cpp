/*
 * Defines the four container services, each a FlowVolumeContainer given its own service name and
 * one flow dimension, and the ACE factory for each that the header declares.
 */
#include "suite/containers/volume_services.h"

using flowstore::FlowDimension;

VolumeBySourceHost::VolumeBySourceHost()
    : containers::FlowVolumeContainer("VolumeBySourceHost", FlowDimension::SourceHost) {}

VolumeByDestinationHost::VolumeByDestinationHost()
    : containers::FlowVolumeContainer("VolumeByDestinationHost", FlowDimension::DestinationHost) {}

VolumeByProtocol::VolumeByProtocol()
    : containers::FlowVolumeContainer("VolumeByProtocol", FlowDimension::Protocol) {}

VolumeByServices::VolumeByServices()
    : containers::FlowVolumeContainer("VolumeByServices", FlowDimension::Service) {}

// Each macro defines the extern "C" _make_ function through which the service configuration loads
// that class from the shared library.
ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeBySourceHost)
ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeByDestinationHost)
ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeByProtocol)
ACE_FACTORY_DEFINE(ACE_Local_Service, VolumeByServices)
