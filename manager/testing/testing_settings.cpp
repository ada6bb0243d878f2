#include "testing_settings.h"

#include "../../shared/row_text.h"
#include "../catalogue/settings_sections.h"
#include "probe_rules.h"

static const char* const ProbesKey = "probes";
static const char* const TimeoutKey = "timeout";
static const char* const ProbeHostKey = "probehost";
static const char* const CheckIntervalKey = "checkinterval";
static const char* const CheckRetryKey = "checkretry";
static const char* const CheckInUseKey = "checkinuse";

static int Clamped(int value, int least, int most) { return value < least ? least : value > most ? most : value; }

int ProbeCountInRange(int probes) { return Clamped(probes, LeastProbeCount, MostProbeCount); }

int ProbeTimeoutInRange(int seconds) { return Clamped(seconds, LeastProbeTimeoutSeconds, MostProbeTimeoutSeconds); }

TestingSettings ReadTestingSettings(ProfileStore* settings) {
    TestingSettings testing;
    testing.probes = ProbeCountInRange(settings->ReadInt(TestingSection, ProbesKey, DefaultProbeCount));
    testing.timeoutSeconds =
        ProbeTimeoutInRange(settings->ReadInt(TestingSection, TimeoutKey, DefaultProbeTimeoutSeconds));
    char host[RowTextSize];
    settings->ReadText(TestingSection, ProbeHostKey, "", host, sizeof host);
    testing.probeHost = ProbeHostSetting(host);
    testing.checkIntervalSeconds = Clamped(settings->ReadInt(TestingSection, CheckIntervalKey, DefaultCheckIntervalSeconds),
                                           LeastCheckSeconds, MostCheckSeconds);
    testing.checkRetrySeconds = Clamped(settings->ReadInt(TestingSection, CheckRetryKey, DefaultCheckRetrySeconds),
                                        LeastCheckSeconds, MostCheckSeconds);
    testing.checkInUseSeconds = Clamped(settings->ReadInt(TestingSection, CheckInUseKey, DefaultCheckInUseSeconds),
                                        LeastCheckSeconds, MostCheckSeconds);
    return testing;
}

void WriteTestingSettings(ProfileStore* settings, const TestingSettings& testing) {
    WriteInt(settings, TestingSection, ProbesKey, ProbeCountInRange(testing.probes));
    WriteInt(settings, TestingSection, TimeoutKey, ProbeTimeoutInRange(testing.timeoutSeconds));
}
