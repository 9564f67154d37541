#pragma once
// The simulated device on free loopback ports and the client link (TfrmComm)
// on a free local port, pointed at it: the set-up of every test that talks to
// the device through the program's own link.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devicelink/UCommFrm.h"
#include "support/SimDevice.h"

namespace simlink {

// Starts a simulated device for the seat account on any free command and
// cloud ports. A failure to bind is fatal to the test.
inline void StartSimDevice(std::unique_ptr<SimDevice>& sim, const std::string& account = "8003",
                           const std::string& password = "123456") {
  SimDeviceOptions o;
  o.commandPort = 0;
  o.cloudPort = 0;
  o.account = account;
  o.password = password;
  sim = std::make_unique<SimDevice>(o);
  std::string err;
  ASSERT_TRUE(sim->Start(&err)) << err;
}

// Makes the program's link (frmComm) on a free local port towards the device's
// ports and tells the device where the client listens.
inline void OpenLink(SimDevice& sim, std::unique_ptr<TfrmComm>& comm) {
  TCommPorts ports;
  ports.Local = 0;
  ports.Device = sim.CommandPort();
  ports.Cloud = sim.CloudPort();
  comm = std::make_unique<TfrmComm>(nullptr, ports);
  frmComm = comm.get();
  ASSERT_NE(comm->BoundPort(), 0);
  sim.SetClientPort(comm->BoundPort());
}

}  // namespace simlink
