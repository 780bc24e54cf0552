package main

// AuthSource: one place a credential is read from.
type AuthSource struct {
	Enabled bool   `bson:"enabled" json:"enabled"`
	Name    string `bson:"name,omitempty" json:"name,omitempty"`
}
