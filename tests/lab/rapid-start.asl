/*
 * The firmware's Rapid Start device for the lab's guests: ACPI device INT3392, which the
 * kernel's intel_rapid_start driver (module intel-rst) binds, with the four methods it calls
 * for its sysfs files wakeup_events (GFFS/SFFS) and wakeup_time (GFTV/SFTV).
 *
 * The values are kept in Names of this table, so what is written is read back, as on a PC
 * whose firmware keeps them until the next power-off.
 *
 * The wake-up timer is in minutes, and this firmware refuses any value above 1440 (a day):
 * SFTV then stops with an AML error (Fatal), its stored value unchanged, and the driver
 * answers the write with EINVAL.
 */
DefinitionBlock ("", "SSDT", 2, "HBNEST", "RAPIDST", 1)
{
    Scope (\_SB)
    {
        Device (IRST)
        {
            Name (_HID, "INT3392")
            Name (_UID, 0)
            Name (FFSV, 1)       // wake-up events: 1, wake on the timer
            Name (FTVV, 30)      // wake-up timer: 30 minutes
            Method (_STA, 0, NotSerialized) { Return (0x0F) }
            Method (GFFS, 0, Serialized) { Return (FFSV) }
            Method (SFFS, 1, Serialized) { FFSV = Arg0 }
            Method (GFTV, 0, Serialized) { Return (FTVV) }
            Method (SFTV, 1, Serialized)
            {
                If (Arg0 > 1440)
                {
                    Fatal (0x01, 0x00001440, Arg0)
                }
                FTVV = Arg0
            }
        }
    }
}
