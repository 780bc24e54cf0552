package main

import "norq/tools/analyticsrecord"

// The record types under the names this program has always used.
type (
	Country         = analyticsrecord.Country
	City            = analyticsrecord.City
	Location        = analyticsrecord.Location
	GeoData         = analyticsrecord.GeoData
	NetworkStats    = analyticsrecord.NetworkStats
	Latency         = analyticsrecord.Latency
	GraphError      = analyticsrecord.GraphError
	GraphQLStats    = analyticsrecord.GraphQLStats
	MCPStats        = analyticsrecord.MCPStats
	AnalyticsRecord = analyticsrecord.AnalyticsRecord
)
