#include "kestrel/core/failuretext.h"

#include <string_view>

#include "platform/sysutils.h"

namespace kestrel {

namespace {

// Two line breaks: the separator between the lines of a message.
#define BR "\n\r\n\r"

constexpr const char* kUnknownFailure =
    "An unknown error has occured." BR "Please make sure you have the correct software version for that task.";

struct TFailureMessage {
  uint8_t Code;
  std::string_view Text;
};

// The messages, by code. Lines are joined by two breaks.
#define LINES2(a, b) a BR b
const TFailureMessage kMessages[] = {
    {8, "Process cancelled"},
    {12, "Application Error: Upgrade library was not found or could not be loaded."},
    {13, "Application Error: Upgrade library is already loaded."},
    {14, LINES2("Application Error: Upgrade library could not be loaded.",
                "Please review software versions then try again.")},
    {15, LINES2("Application Error: Upgrade library could not be initialized.",
                "Please review software versions then try again.")},
    {18, "Selected communication port is already in use."},
    {20, "There are no valid communication port on this computer."},
    {21, "Unable to open selected IP communication port."},
    {22, LINES2("Unable to connect with product via selected IP communication port.",
                "Please review all communication settings and network port forwarding if applicable.")},
    {23, "Unable to retrieve IP address from DNS server: Cannot connect to server."},
    {25, "Unknown or unsupported product, please update your upgrade software."},
    {28, "No products where found on the selected communication port."},
    {31, "Error while loading product upgrade file."},
    {32, LINES2("Detected product and selected product upgrade file do not match.", "Please correct and try again.")},
    {33, LINES2("Unable to connect with product to perform upgrade.",
                "Please review all communication settings and software versions then try again.")},
    {34, LINES2("Unable to enter programming mode with product.",
                "Please review all communication settings and software versions then try again.")},
    {35, LINES2("Error selecting devices to program.", "Please click refresh and try again")},
    {36, "Unable to enter programming mode for one or more upgrade item from file."},
    {40, "Unable to initialize/format product for programming."},
    {42, LINES2("An error occured while programming product.",
                "Please review all communication settings and software versions then try again.")},
    {43, LINES2("Unable to validate module upgrade.", "Please review product and software versions then try again.")},
    {44, "Invalid panel ID, please correct and try again."},
    {45, LINES2("Invalid panel ID or PC password.", "Please correct and try again.")},
    {46, "Upgrade Status: Upgrading product software."},
    {47, "Upgrade Error: Partition in alarm."},
    {48, "Upgrade Error: Partition in entry delay."},
    {49, LINES2("System or part of the system is armed.",
                "You must disarm the system in order to upgrade the firmware.")},
    {50, LINES2("System or part of the system is armed is in exit delay.",
                "You must disarm the system in order to upgrade the firmware.")},
    {51, "An error occured on the Halvard communication BUS."},
    {52, LINES2("System is not ready or is powering up.", "Please retry in a few minutes.")},
    {55, "Unsupported encryption algorithm, please update your upgrade software."},
    {59, "Invalid password, please correct and try again."},
    {60, "Module already connected with Tessary."},
    {61, "Module already connected via web page."},
    {71, LINES2("General IP connection error.",
                "Please review all communication settings and software versions then try again.")},
    {72, LINES2("Invalid IP/VRG module password.", "Please correct and try again")},
    {73, LINES2("IP/VRG module already in use.", "Please try again later")},
    {74, LINES2("IP/VRG module returned an unsupported response.",
                "Please review product and software versions then try again.")},
    {75, LINES2("IP/VRG module did not respond to our request.",
                "Please review product and software versions then try again.")},
    {76, LINES2("Could not detect panel behind IP/VRG module.",
                "Please review product and software versions then try again.")},
    {77, LINES2("Could not configure IP/VRG module's keep alive function.",
                "Please review product and software versions then try again.")},
    {78, "Module in boot."},
    {79, LINES2("Corvane DNS host not found.",
                "Please review all communication settings and software versions then try again.")},
    {80, LINES2("Corvane DNS host did not understand a request.",
                "Please review all communication settings and software versions then try again.")},
    {81, LINES2("Corvane DNS returned an unknown result to a request.",
                "Please review all communication settings and software versions then try again.")},
    {82, LINES2("Communication error: Failed to communicate with product.",
                "Please review all communication settings and software versions then try again.")},
    {83, LINES2("Communication error: Unknown product ID.", "Please review software version then try again.")},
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
    {98, "Unable to send upgrade command to product." BR "Please review all communication settings, software versions, " BR
         "panel arming / state then try again."},
    {99, "Upgrade Error: Invalid user name or password."},
    {101, LINES2("Invalid or incompatible product software version.",
                 "Please review all communication settings and software versions then try again.")},
    {102, LINES2("Product software version mismatch in product selection list.",
                 "Please review all software versions then try again.")},
    {104, LINES2("Unable to load the sound file from disk.",
                 "Please make sure the file exists and is a valid file then try again.")},
    {105, "Upgrade of Sovra Y74 is not supported via USB connection."},
    {106, "Panel is currently reporting.  Please try again later."},
    {115, LINES2("The format of the selected CUF file is not supported by this version of the Kestrel Upgrade "
                 "Software.    ",
                 "Please update your version of the Kestrel Upgrade Software, and try again.")},
    // The update library refuses to send an image whose end holds data it would have to leave out.
    {120, LINES2("Upgrade Error: The end of the product upgrade image holds data that cannot be programmed.",
                 "Please review product and software versions then try again.")},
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
};
#undef LINES2
#undef BR

}  // namespace

std::string GetFailureText(uint8_t code) {
  std::string_view message = kUnknownFailure;
  for (const TFailureMessage& m : kMessages)
    if (m.Code == code) {
      message = m.Text;
      break;
    }
  return platform::Format("%s%s%s Error Code: %d", message, kFailureBreak, kFailureBreak, int32_t(code));
}

}  // namespace kestrel
