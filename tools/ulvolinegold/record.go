package main

import "norq/tools/analyticsrecord"

// AnalyticsRecord is the record the goldens are written for.
type AnalyticsRecord = analyticsrecord.AnalyticsRecord
