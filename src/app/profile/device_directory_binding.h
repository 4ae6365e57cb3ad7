// Binds the transport's route choice and host discovery to the application's device table and settings.
#pragma once

namespace net {
class DeviceDirectory;
}

namespace app {

// The device table as the transport's route choice reads it (the directory BindHostDiscovery sets).
net::DeviceDirectory& deviceTableDirectory();

// Sets the device table as the transport's device directory, takes Knet_Use_Nat from the settings and
// registers host discovery with the network system. Call before NetStart (session open); calling it again
// only refreshes the NAT flag.
void BindHostDiscovery();
// Hands the current Knet_Use_Nat setting to route choice (after the settings window applies its pages).
void ApplyKnetUseNat();

}  // namespace app
