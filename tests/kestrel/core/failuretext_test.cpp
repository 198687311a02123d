// The failure texts: every code's message, byte for byte, with its suffix.
#include "kestrel/core/failuretext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const char* const kUnknown =
    "An unknown error has occured.\n\r\n\rPlease make sure you have the correct software version for that task.";

// Every code with a message of its own; each "\n\r\n\r" is a pair of LF CR breaks.
const std::map<int, std::string> kMessages = {
    {8, "Process cancelled"},
    {12, "Application Error: Upgrade library was not found or could not be loaded."},
    {13, "Application Error: Upgrade library is already loaded."},
    {14, "Application Error: Upgrade library could not be loaded.\n\r\n\rPlease review software versions then try again."},
    {15, "Application Error: Upgrade library could not be initialized.\n\r\n\rPlease review software versions then try again."},
    {18, "Selected communication port is already in use."},
    {20, "There are no valid communication port on this computer."},
    {21, "Unable to open selected IP communication port."},
    {22, "Unable to connect with product via selected IP communication port.\n\r\n\rPlease review all communication settings and network port forwarding if applicable."},
    {23, "Unable to retrieve IP address from DNS server: Cannot connect to server."},
    {25, "Unknown or unsupported product, please update your upgrade software."},
    {28, "No products where found on the selected communication port."},
    {31, "Error while loading product upgrade file."},
    {32, "Detected product and selected product upgrade file do not match.\n\r\n\rPlease correct and try again."},
    {33, "Unable to connect with product to perform upgrade.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {34, "Unable to enter programming mode with product.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {35, "Error selecting devices to program.\n\r\n\rPlease click refresh and try again"},
    {36, "Unable to enter programming mode for one or more upgrade item from file."},
    {40, "Unable to initialize/format product for programming."},
    {42, "An error occured while programming product.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {43, "Unable to validate module upgrade.\n\r\n\rPlease review product and software versions then try again."},
    {44, "Invalid panel ID, please correct and try again."},
    {45, "Invalid panel ID or PC password.\n\r\n\rPlease correct and try again."},
    {46, "Upgrade Status: Upgrading product software."},
    {47, "Upgrade Error: Partition in alarm."},
    {48, "Upgrade Error: Partition in entry delay."},
    {49, "System or part of the system is armed.\n\r\n\rYou must disarm the system in order to upgrade the firmware."},
    {50, "System or part of the system is armed is in exit delay.\n\r\n\rYou must disarm the system in order to upgrade the firmware."},
    {51, "An error occured on the Halvard communication BUS."},
    {52, "System is not ready or is powering up.\n\r\n\rPlease retry in a few minutes."},
    {55, "Unsupported encryption algorithm, please update your upgrade software."},
    {59, "Invalid password, please correct and try again."},
    {60, "Module already connected with Tessary."},
    {61, "Module already connected via web page."},
    {71, "General IP connection error.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {72, "Invalid IP/VRG module password.\n\r\n\rPlease correct and try again"},
    {73, "IP/VRG module already in use.\n\r\n\rPlease try again later"},
    {74, "IP/VRG module returned an unsupported response.\n\r\n\rPlease review product and software versions then try again."},
    {75, "IP/VRG module did not respond to our request.\n\r\n\rPlease review product and software versions then try again."},
    {76, "Could not detect panel behind IP/VRG module.\n\r\n\rPlease review product and software versions then try again."},
    {77, "Could not configure IP/VRG module's keep alive function.\n\r\n\rPlease review product and software versions then try again."},
    {78, "Module in boot."},
    {79, "Corvane DNS host not found.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {80, "Corvane DNS host did not understand a request.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {81, "Corvane DNS returned an unknown result to a request.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {82, "Communication error: Failed to communicate with product.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {83, "Communication error: Unknown product ID.\n\r\n\rPlease review software version then try again."},
    {84, "Communication error: Unable to retreive completed message."},
    {85, "Communication error: Unable to open IP communication port."},
    {86, "Communication error: Unable to connect to product."},
    {87, "Communication error: Unable to connect to product."},
    {88, "Communication error: Unable to send data to product."},
    {89, "Communication error: Unable to disconnect from product."},
    {90, "Communication error: Unable to disconnect from product."},
    {91, "Communication error: Unable to close IP communication port."},
    {92, "IP communication port opened."},
    {93, "Connected to product."},
    {94, "Connected to product."},
    {95, "Disconnected from product."},
    {96, "Disconnected from product."},
    {97, "IP communication port closed."},
    {98, "Unable to send upgrade command to product.\n\r\n\rPlease review all communication settings, software versions, \n\r\n\rpanel arming / state then try again."},
    {99, "Upgrade Error: Invalid user name or password."},
    {101, "Invalid or incompatible product software version.\n\r\n\rPlease review all communication settings and software versions then try again."},
    {102, "Product software version mismatch in product selection list.\n\r\n\rPlease review all software versions then try again."},
    {104, "Unable to load the sound file from disk.\n\r\n\rPlease make sure the file exists and is a valid file then try again."},
    {105, "Upgrade of Sovra Y74 is not supported via USB connection."},
    {106, "Panel is currently reporting.  Please try again later."},
    {115, "The format of the selected CUF file is not supported by this version of the Kestrel Upgrade Software.    \n\r\n\rPlease update your version of the Kestrel Upgrade Software, and try again."},
    {135, "LCD module does not match selected CUF file."},
    {142, "Invalid session ID"},
    {143, "Invalid command"},
    {144, "Invalid login name"},
    {145, "Invalid password"},
    {146, "Already connected"},
    {147, "Device Locked"},
    {148, "Session Overload"},
    {149, "PC Access Disabled"},
    {150, "User already connected on same PC"},
    {151, "Unsupported Encryption Type"},
    {152, "Unsupported PC Radical Compatibility Version ID"},
    {153, "Module not ready to communicate"},
    {154, "Module already connected with PC Software."},
    {155, "Invalid site ID or email address, please correct and try again"},
    {156, "Invalid panel S/N or IP password, please correct and try again"},
    {120, "Upgrade Error: The end of the product upgrade image holds data that cannot be programmed.\n\r\n\r"
          "Please review product and software versions then try again."},
};

std::string Expected(int code) {
  auto it = kMessages.find(code);
  return (it == kMessages.end() ? std::string(kUnknown) : it->second) + "\n\r\n\r Error Code: " +
         std::to_string(code);
}

TEST(FailureText, EveryCodeGivesItsMessageOrTheDefaultWithItsNumber) {
  ASSERT_EQ(kMessages.size(), 86u);
  for (int code = 0; code <= 255; ++code)
    EXPECT_EQ(kestrel::GetFailureText(uint8_t(code)), Expected(code)) << "code " << code;
}

TEST(FailureText, CodesWithoutAMessageGiveTheDefault) {
  for (int code : {0, 1, 7, 100, 103, 107, 108, 109, 110, 111, 112, 113, 114, 255}) {
    EXPECT_EQ(kestrel::GetFailureText(uint8_t(code)),
              std::string(kUnknown) + "\n\r\n\r Error Code: " + std::to_string(code));
  }
}

TEST(FailureText, MessagesKeepTheirInnerBreaksAndBlanks) {
  const std::string t98 = kestrel::GetFailureText(98);
  size_t breaks = 0;
  for (size_t at = t98.find("\n\r\n\r"); at != std::string::npos; at = t98.find("\n\r\n\r", at + 4)) ++breaks;
  EXPECT_EQ(breaks, 3u) << "two inside the message, one before the suffix";
  const std::string t115 = kestrel::GetFailureText(115);
  EXPECT_NE(t115.find("Software.    \n\r\n\rPlease"), std::string::npos) << "four blanks end the first line";
}

}  // namespace
