#include "platform/common/program_traits.h"

const PlatformTraits kLinuxTraits = {
    "\n=== OOP-Kestrin32b (Linux) v0.9 build 2026.12\n\n",
    /*opens_display_first=*/true,
    /*blank_cr=*/true,
    /*key_and_mouse=*/false,
    /*archive_any_case=*/false,
    /*float_scene_time=*/false,
    /*open_side_file=*/open_side_file_no_link,
    /*open_regular_file=*/open_regular_file_opened,
};

const PlatformTraits kWin32Traits = {
    "\n\xB0\xB1\xB2 OOP-Kestrin32b (Win32) v0.9 build 2026.12\n\n",
    /*opens_display_first=*/false,
    /*blank_cr=*/false,
    /*key_and_mouse=*/true,
    /*archive_any_case=*/true,
    /*float_scene_time=*/true,
    /*open_side_file=*/open_side_file_no_link,
    /*open_regular_file=*/open_regular_file_opened,
};
