#include "Service.h"

// Each service group lives in its own <Group>Endpoints.cpp and adds two lines here: its
// declaration and its call.
void registerUpgradeEndpoints(Service &service);
void registerUsageEndpoints(Service &service);
void registerCatalogueEndpoints(Service &service);
void registerStoreEndpoints(Service &service);
void registerFeedbackEndpoints(Service &service);

void registerAllEndpoints(Service &service) {
    Q_UNUSED(service)
    registerUpgradeEndpoints(service);
    registerUsageEndpoints(service);
    registerCatalogueEndpoints(service);
    registerStoreEndpoints(service);
    registerFeedbackEndpoints(service);
}
