package main

// Header and Headers: the header lists of event handlers, header
// transforms and mock responses.
type Header struct {
	Name  string `bson:"name" json:"name"`
	Value string `bson:"value" json:"value"`
}

type Headers []Header
